// Not used by the program yet: a clipboard-filters pane in the preferences.
#pragma once

#include "app/preferences/ClipboardFiltersVC.h"

#include <QWidget>
#include <memory>

// The window of the clipboard-filters outline (ClipboardFiltersVC.h), which fills it with
// the standard margins. Main thread only.
class ClipboardFiltersWC {
public:
    ClipboardFiltersWC();
    ~ClipboardFiltersWC();

    QWidget* window() const { return window_.get(); }
    ClipboardFiltersVC& filtersVC() const { return *filtersVC_; }

    void showWindow();

private:
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<ClipboardFiltersVC> filtersVC_;
};
