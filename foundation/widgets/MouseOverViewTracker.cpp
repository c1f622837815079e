/*
 * Watches one widget through an event filter. Enter runs the entry callback and starts the exit
 * checks; Leave, or a check that misses the widget, runs the exit callback. The QPointer view_ may
 * become null at any time, so each path checks it first.
 */
#include "foundation/widgets/MouseOverViewTracker.h"

#include <QCursor>
#include <QEvent>

namespace {
// In seconds: a check about once a second, with half a second of slack.
constexpr double exitCheckInterval = 1.0;
constexpr double exitCheckTolerance = 0.5;
} // namespace

MouseOverViewTracker::MouseOverViewTracker(QWidget& view, MouseLocation mouseLocation)
    : view_(&view), mouseLocation_(std::move(mouseLocation)) {
    // An empty location function falls back to the real cursor, so mouseLocation_ is always
    // callable.
    if (!mouseLocation_) mouseLocation_ = [] { return QCursor::pos(); };
    view.installEventFilter(this);
}

MouseOverViewTracker::~MouseOverViewTracker() {
    if (view_) view_->removeEventFilter(this);
}

void MouseOverViewTracker::mouseEntered(QEvent* event) {
    if (!view_) return;
    inside_ = true;
    if (onEntry_) onEntry_(*view_, event);
    startTimerToCallMouseExitedIfNecessary();
}

void MouseOverViewTracker::mouseExited() {
    // The timer is dropped even when no entry was seen, so no check outlives a Leave.
    timer_.reset();
    if (!inside_ || !view_) return;
    inside_ = false;
    if (onExit_) onExit_(*view_);
}

void MouseOverViewTracker::startTimerToCallMouseExitedIfNecessary() {
    timer_ = WeakTargetTimer::timerWithTimeInterval(
        exitCheckInterval, this, &MouseOverViewTracker::callMouseExitedIfNecessary, true);
    timer_->setTolerance(exitCheckTolerance);
}

void MouseOverViewTracker::callMouseExitedIfNecessary(platform::Timer&) {
    if (!view_) {
        timer_.reset(); // the widget went: nothing left to check
        return;
    }
    const QPoint local = view_->mapFromGlobal(mouseLocation_());
    QWidget* hit = nullptr;
    // A hidden widget or a point outside its rect is a miss. Over a child, childAt returns the
    // child, which also counts as leaving.
    if (view_->isVisible() && view_->rect().contains(local)) {
        hit = view_->childAt(local);
        if (!hit) hit = view_;
    }
    if (hit != view_) mouseExited();
}

bool MouseOverViewTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Enter) mouseEntered(event);
        if (event->type() == QEvent::Leave) mouseExited();
    }
    // Returning false lets the widget still receive every event.
    return false;
}
