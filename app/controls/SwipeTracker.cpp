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
    default:
        break;
    }
    const QPointF delta =
        event.pixelDelta().isNull() ? QPointF(event.angleDelta()) / 8 : QPointF(event.pixelDelta());
    trackScrollWheelEvent(phase, delta.x(), delta.y());
}

void SwipeTracker::trackScrollWheelEvent(Phase phase, double dx, double dy) {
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
