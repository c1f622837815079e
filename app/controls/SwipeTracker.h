#pragma once

#include "foundation/runtime/WeakTargetTimer.h"

#include <QWheelEvent>
#include <cstdint>
#include <functional>
#include <memory>

// Horizontal and vertical two-finger swipes out of scroll events, reported as the fraction
// of a full swipe covered so far. A movement counts for an axis only when it is at least
// five times larger along it than across it, so a diagonal one counts for neither.
//
// Touchpads that tell the phases of their gestures mark where a swipe begins and ends. A
// mouse wheel, and a touchpad under X11, send plain steps without phases: a run of them
// counts as one swipe, which ends when no step has come for `wheelQuietTime` (on the main
// run loop's clock), so wheels and touchpads both swipe.
//
//     swipes_ = std::make_unique<SwipeTracker>(120);
//     swipes_->setOnHorizontalSwipe([this](double fraction) { indicator_->setFraction(fraction);
//     }); swipes_->setOnEnd([this](bool cancelled, double dx, double dy) { ... });
//     // in wheelEvent(): swipes_->trackScrollWheelEvent(*event);
class SwipeTracker {
public:
    // The phases of a scroll gesture, numbered as the gesture events number them.
    enum class Phase : std::uint32_t {
        none = 0,
        began = 1,
        changed = 4,
        ended = 8,
        cancelled = 16,
        mayBegin = 32,
    };

    // How long after the last step without a phase the swipe of a run of them ends.
    static constexpr double wheelQuietTime = 0.3;

    explicit SwipeTracker(double fullSwipeDistance) : fullSwipeDistance_(fullSwipeDistance) {}
    SwipeTracker(const SwipeTracker&) = delete;
    SwipeTracker& operator=(const SwipeTracker&) = delete;

    void setOnHorizontalSwipe(std::function<void(double fraction)> block) {
        onHorizontalSwipe_ = std::move(block);
    }
    void setOnVerticalSwipe(std::function<void(double fraction)> block) {
        onVerticalSwipe_ = std::move(block);
    }
    void setOnEnd(std::function<void(bool cancelled, double dxFraction, double dyFraction)> block) {
        onEnd_ = std::move(block);
    }
    double fullSwipeDistance() const { return fullSwipeDistance_; }
    double sumDx() const { return sumDx_; }
    double sumDy() const { return sumDy_; }

    // Feed every scroll event of the view here.
    void trackScrollWheelEvent(const QWheelEvent& event);
    // The event's movement in pixels (a wheel's in eighths of a degree).
    static QPointF scrollDelta(const QWheelEvent& event);
    // Phase::none is a step without a phase (see above).
    void trackScrollWheelEvent(Phase phase, double dx, double dy);
    // Whether a run of steps without a phase is under way.
    bool isTrackingWheelSteps() const { return wheelRunEnd_ != nullptr; }
    void mayTrackHorizontalSwipe(double dx, double dy);
    void mayTrackVerticalSwipe(double dx, double dy);

private:
    void trackWheelStep(double dx, double dy);
    void endWheelSteps();

    double fullSwipeDistance_;
    double sumDx_ = 0;
    double sumDy_ = 0;
    Phase lastPhase_ = Phase::none;
    std::function<void(double)> onHorizontalSwipe_, onVerticalSwipe_;
    std::function<void(bool, double, double)> onEnd_;
    // Ends the run of steps without a phase after the quiet time; null when none runs.
    std::shared_ptr<WeakTargetTimer> wheelRunEnd_;
};
