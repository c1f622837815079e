#include "app/preferences/PreferencesTabVC.h"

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
    // With a layout, the size the controls ask for (adjustSize would cap it at part of the
    // screen); without one, the size the tab gave its view.
    if (QLayout* layout = view_->layout()) {
        layout->activate();
        view_->resize(view_->sizeHint().expandedTo(view_->minimumSizeHint()));
    }
    preferredContentSize_ = view_->size();
}
