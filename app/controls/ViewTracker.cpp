/*
 * Follows the view's Enter and Leave events through an event filter. While the mouse is believed
 * inside, it re-checks the position on a timer that each check re-arms until the mouse is found
 * outside.
 */
#include "app/controls/ViewTracker.h"

#include <QCursor>
#include <QEvent>

namespace {
constexpr double exitCheckInterval = 3.0;
constexpr double exitCheckTolerance = 2.0;
} // namespace

ViewTracker::ViewTracker(QWidget& view, MouseLocation mouseLocation)
    : view_(&view), mouseLocation_(std::move(mouseLocation)) {
    if (!mouseLocation_) mouseLocation_ = [] { return QCursor::pos(); };
    view.installEventFilter(this);
    // Takes the initial state, since a mouse already inside sends no Enter.
    refresh();
}

ViewTracker::~ViewTracker() {
    if (view_) view_->removeEventFilter(this);
}

bool ViewTracker::isMouseInView(int dx, int dy) const {
    if (!view_) return false;
    const QPoint local = view_->mapFromGlobal(mouseLocation_());
    // adjusted(-1, -1, 1, 1) on a 100 by 50 widget covers x from −1 to 100 and y from −1 to 50,
    // one pixel past each edge.
    return view_->rect().adjusted(dx, dy, -dx, -dy).contains(local);
}

void ViewTracker::refresh() {
    if (isMouseInView())
        mouseEntered();
    else
        mouseExited();
}

void ViewTracker::mouseEntered() {
    if (!isMouseInView(-1, -1)) return;
    if (onEntry_) onEntry_();
    mouseInView_ = true;
    willCheckMouseExited();
}

void ViewTracker::mouseExited() {
    if (!mouseInView_) return;
    // The pending check is dropped first, so no check fires after onExit.
    timer_.reset();
    mouseInView_ = false;
    if (onExit_) onExit_();
}

void ViewTracker::willCheckMouseExited() {
    timer_ = WeakTargetTimer::timerWithTimeInterval(exitCheckInterval, this,
                                                    &ViewTracker::checkMouseExitedNow, false);
    timer_->setTolerance(exitCheckTolerance);
}

void ViewTracker::checkMouseExitedNow(platform::Timer&) {
    if (!isMouseInView())
        mouseExited();
    else
        willCheckMouseExited();
}

bool ViewTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Enter) mouseEntered();
        if (event->type() == QEvent::Leave) mouseExited();
    }
    return false;
}
