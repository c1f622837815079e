/*
 * Watches one view's palette through an event filter that lives as long as the monitor. The view
 * counts as dark when its window colour's lightness is below 128 of 255. A destroyed view, held by
 * QPointer, reads as light.
 */
#include "foundation/widgets/AppearanceMonitor.h"

#include <QEvent>
#include <QPalette>

std::unique_ptr<AppearanceMonitor>
AppearanceMonitor::monitorView(QWidget* view, std::function<void(bool dark)> onChange) {
    return std::unique_ptr<AppearanceMonitor>(new AppearanceMonitor(view, std::move(onChange)));
}

AppearanceMonitor::AppearanceMonitor(QWidget* view, std::function<void(bool dark)> onChange)
    : view_(view), onChange_(std::move(onChange)) {
    if (view_) view_->installEventFilter(this);
}

AppearanceMonitor::~AppearanceMonitor() {
    if (view_) view_->removeEventFilter(this);
}

bool AppearanceMonitor::hasDarkAppearance() const {
    return view_ && view_->palette().color(QPalette::Window).lightness() < 128;
}

bool AppearanceMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::PaletteChange && onChange_)
        onChange_(hasDarkAppearance());
    // Returning false lets the view handle the palette change as usual.
    return false;
}
