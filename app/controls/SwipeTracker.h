#pragma once

#include <QWheelEvent>
#include <cstdint>
#include <functional>

// Horizontal and vertical two-finger swipes out of scroll events, reported as the fraction
// of a full swipe covered so far. A movement counts for an axis only when it is at least
// five times larger along it than across it, so a diagonal one counts for neither.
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

    explicit SwipeTracker(double fullSwipeDistance) : fullSwipeDistance_(fullSwipeDistance) {}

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
    void trackScrollWheelEvent(Phase phase, double dx, double dy);
    void mayTrackHorizontalSwipe(double dx, double dy);
    void mayTrackVerticalSwipe(double dx, double dy);

private:
    double fullSwipeDistance_;
    double sumDx_ = 0;
    double sumDy_ = 0;
    Phase lastPhase_ = Phase::none;
    std::function<void(double)> onHorizontalSwipe_, onVerticalSwipe_;
    std::function<void(bool, double, double)> onEnd_;
};
