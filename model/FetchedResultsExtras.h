// Not used by the program yet: fetched-results lists of the interface.
#pragma once

#include "foundation/observing/IndexPather.h"
#include "foundation/observing/IndexPathing.h"
#include "platform/store/FetchedResultsController.h"

#include <cstddef>
#include <memory>
#include <string>

// What the lists of the interface ask of a fetched-results controller beyond the store's
// own interface: a fetch whose failure the user is shown, and the list's shape for moving
// through it.

// Fetches; on failure shows `title` with "<detail> (Error: <error>)", or "Error: <error>"
// without a detail. Answers whether the fetch succeeded.
bool performFetchOrShowErrorWithTitle(platform::store::FetchedResultsController& controller,
                                      const std::string& title, const std::string& detail);

// The controller's shape: one section, its fetched objects.
class FetchedResultsShape : public IndexPathing {
public:
    explicit FetchedResultsShape(
        std::shared_ptr<platform::store::FetchedResultsController> controller)
        : controller_(std::move(controller)) {}
    std::size_t sectionCount() const override { return 1; }
    std::size_t entryCountInSection(std::size_t section) const override {
        return section == 0 ? controller_->fetchedObjects().size() : 0;
    }
    std::size_t totalNumberOfObjects() const { return controller_->fetchedObjects().size(); }

private:
    std::shared_ptr<platform::store::FetchedResultsController> controller_;
};

// An IndexPather over the controller's objects.
std::shared_ptr<IndexPather>
indexPather(const std::shared_ptr<platform::store::FetchedResultsController>& controller);
