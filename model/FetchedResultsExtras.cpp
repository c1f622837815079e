/*
 * Shows a failed fetch to the user as an alert, and wraps a controller in a one-section
 * FetchedResultsShape to build an IndexPather over it.
 */
#include "model/FetchedResultsExtras.h"

#include "foundation/ui_support/AlertExtras.h"
#include "platform/base/ErrorInfo.h"

bool performFetchOrShowErrorWithTitle(platform::store::FetchedResultsController& controller,
                                      const std::string& title, const std::string& detail) {
    platform::ErrorInfo error;
    if (controller.performFetch(&error)) return true;
    std::string text = error.logText();
    OV::alertWithMessage(title,
                         detail.empty() ? "Error: " + text : detail + " (Error: " + text + ")");
    return false;
}

std::shared_ptr<IndexPather>
indexPather(const std::shared_ptr<platform::store::FetchedResultsController>& controller) {
    return IndexPather::createFor(std::make_shared<FetchedResultsShape>(controller));
}
