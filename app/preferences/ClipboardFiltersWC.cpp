/*
 * Builds a titled window whose layout holds the filter outline's view, which the layout makes a
 * child of the window, and shows that window on request.
 */
#include "app/preferences/ClipboardFiltersWC.h"

#include <QVBoxLayout>

ClipboardFiltersWC::ClipboardFiltersWC()
    : window_(std::make_unique<QWidget>()), filtersVC_(std::make_unique<ClipboardFiltersVC>()) {
    window_->setWindowTitle("Clipboard Filters");
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(filtersVC_->view());
}

ClipboardFiltersWC::~ClipboardFiltersWC() {
    // The controller's view leaves the window before either goes.
    filtersVC_.reset();
}

void ClipboardFiltersWC::showWindow() {
    // raise brings an already open window in front of the others.
    window_->show();
    window_->raise();
}
