#include "app/controls/SwipeTracker.h"

#include <cmath>

namespace {
// How much larger a movement must be along an axis than across it to count for it.
constexpr double axisDominance = 5;
} // namespace

void SwipeTracker::trackScrollWheelEvent(const QWheelEvent& event) {
    Phase phase = Phase::none;
    switch (event.phase()) {
    case Qt::ScrollBegin:
        phase = Phase::began;
        break;
    case Qt::ScrollUpdate:
        phase = Phase::changed;
        break;
    case Qt::ScrollEnd:
        phase = Phase::ended;
        break;
    case Qt::ScrollMomentum:
        return; // the gesture ended when the fingers lifted
    case Qt::NoScrollPhase:
        break;
    }
    const QPointF delta = scrollDelta(event);
    trackScrollWheelEvent(phase, delta.x(), delta.y());
}

QPointF SwipeTracker::scrollDelta(const QWheelEvent& event) {
    return event.pixelDelta().isNull() ? QPointF(event.angleDelta()) / 8
                                       : QPointF(event.pixelDelta());
}

void SwipeTracker::trackScrollWheelEvent(Phase phase, double dx, double dy) {
    if (phase == Phase::none) {
        trackWheelStep(dx, dy);
        return;
    }
    // A gesture with phases ends a run of steps without.
    if (wheelRunEnd_) endWheelSteps();
    switch (phase) {
    case Phase::began:
    case Phase::mayBegin:
        sumDx_ = 0;
        sumDy_ = 0;
        break;
    case Phase::changed:
        mayTrackHorizontalSwipe(dx, dy);
        mayTrackVerticalSwipe(dx, dy);
        break;
    case Phase::ended:
    case Phase::cancelled:
        if (phase == lastPhase_) return; // a repeated end is reported once
        if (onEnd_)
            onEnd_(phase == Phase::cancelled, sumDx_ / fullSwipeDistance_,
                   sumDy_ / fullSwipeDistance_);
        break;
    default:
        break;
    }
    lastPhase_ = phase;
}

void SwipeTracker::mayTrackHorizontalSwipe(double dx, double dy) {
    if (!onHorizontalSwipe_ || dx == 0 || std::abs(dx) < axisDominance * std::abs(dy)) return;
    sumDx_ += dx;
    onHorizontalSwipe_(sumDx_ / fullSwipeDistance_);
}

void SwipeTracker::mayTrackVerticalSwipe(double dx, double dy) {
    if (!onVerticalSwipe_ || dy == 0 || std::abs(dy) < axisDominance * std::abs(dx)) return;
    sumDy_ += dy;
    onVerticalSwipe_(sumDy_ / fullSwipeDistance_);
}

void SwipeTracker::trackWheelStep(double dx, double dy) {
    if (!wheelRunEnd_) { // the first step begins the swipe
        sumDx_ = 0;
        sumDy_ = 0;
    }
    // Each step puts the end off by the quiet time again.
    wheelRunEnd_ = WeakTargetTimer::timerWithTimeInterval(
        wheelQuietTime, false, [this](platform::Timer&) { endWheelSteps(); });
    lastPhase_ = Phase::changed;
    mayTrackHorizontalSwipe(dx, dy);
    mayTrackVerticalSwipe(dx, dy);
}

void SwipeTracker::endWheelSteps() {
    wheelRunEnd_.reset();
    trackScrollWheelEvent(Phase::ended, 0, 0);
}
