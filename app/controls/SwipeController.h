// Not used by the program yet: swipes between clippings in the clipping preview.
#pragma once

#include "app/controls/SwipeIndicator.h"
#include "app/controls/SwipeTracker.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace platform {
class UserDefaults;
} // namespace platform

// A two-finger horizontal swipe over a view, with feedback: while the fingers move, a swipe
// indicator lies over the view, fainter or stronger with the distance covered; a swipe that
// covers the whole distance ("MinSwipeDistanceRequired", 80 points unless set) runs
// `onSwipe` when the fingers lift.
//
//     swipes_ = std::make_unique<SwipeController>();
//     swipes_->setViewWithIndicator(table);
//     swipes_->setOnSwipe([this](bool towardsNegative) { towardsNegative ? next() : previous(); });
//     // in the view's wheelEvent(): swipes_->trackScrollWheelEvent(*event);
//
// The indicator's alpha runs from `minAlpha` by the fraction covered times (maxAlpha −
// minAlpha − gapToMaxAlpha), and jumps to `maxAlpha` at a full swipe, so the user sees when
// letting go will count. Main thread only.
class SwipeController {
public:
    static constexpr const char* minSwipeDistanceRequiredKey = "MinSwipeDistanceRequired";

    // Registers the full distance in `defaults` (the standard ones when null).
    explicit SwipeController(std::shared_ptr<platform::UserDefaults> defaults = {});
    ~SwipeController();
    SwipeController(const SwipeController&) = delete;
    SwipeController& operator=(const SwipeController&) = delete;

    QWidget* viewWithIndicator() const { return viewWithIndicator_; }
    void setViewWithIndicator(QWidget* view) { viewWithIndicator_ = view; }
    double minAlpha() const { return minAlpha_; }
    void setMinAlpha(double alpha) { minAlpha_ = alpha; }
    double maxAlpha() const { return maxAlpha_; }
    void setMaxAlpha(double alpha) { maxAlpha_ = alpha; }
    double gapToMaxAlpha() const { return gapToMaxAlpha_; }
    void setGapToMaxAlpha(double gap) { gapToMaxAlpha_ = gap; }
    // Given true for a swipe towards negative fractions.
    void setOnSwipe(std::function<void(bool towardsNegative)> block) {
        onSwipe_ = std::move(block);
    }

    SwipeTracker& tracker() { return *tracker_; }
    SwipeIndicator* indicator() const { return indicator_; }

    void trackScrollWheelEvent(const QWheelEvent& event) { tracker_->trackScrollWheelEvent(event); }

private:
    void swiped(double fraction);
    void ended(bool cancelled, double fraction);

    QPointer<QWidget> viewWithIndicator_;
    double minAlpha_ = 0.1;
    double maxAlpha_ = 0.5;
    double gapToMaxAlpha_ = 0.2;
    std::function<void(bool)> onSwipe_;
    std::unique_ptr<SwipeTracker> tracker_;
    // Lives in the view while shown; the controller deletes it when it is in none.
    QPointer<SwipeIndicator> indicator_;
};
