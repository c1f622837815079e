/*
 * The view is built on the first view() call: loadView fills it, then viewDidLoad lays it out and
 * records its natural size.
 */
#include "app/PreferencesTabVC.h"

#include <QLayout>

PreferencesTabVC::~PreferencesTabVC() = default;

QWidget* PreferencesTabVC::view() {
    if (!view_) {
        view_ = std::make_unique<QWidget>();
        loadView(*view_);
        viewDidLoad();
    }
    return view_.get();
}

void PreferencesTabVC::viewDidLoad() {
    if (QLayout* layout = view_->layout()) layout->activate();
    view_->adjustSize();
    preferredContentSize_ = view_->size();
}
