/*
 * Feeds the horizontal swipe fractions from its SwipeTracker into the indicator and acts when the
 * tracker reports the end. The indicator joins the view on the first movement and leaves it again
 * at the end.
 */
#include "app/controls/SwipeController.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <cmath>

SwipeController::SwipeController(std::shared_ptr<platform::UserDefaults> defaults)
    : indicator_(new SwipeIndicator) {
    if (!defaults) defaults = platform::UserDefaults::standardShared();
    defaults->registerDefaults({{minSwipeDistanceRequiredKey, 80.0}});
    // The full swipe distance is read once, here; a later change of the default doesn't reach this
    // tracker.
    tracker_ = std::make_unique<SwipeTracker>(defaults->doubleForKey(minSwipeDistanceRequiredKey));
    tracker_->setOnHorizontalSwipe([this](double fraction) { swiped(fraction); });
    tracker_->setOnEnd([this](bool cancelled, double dx, double) { ended(cancelled, dx); });
}

SwipeController::~SwipeController() {
    delete indicator_.data();
}

void SwipeController::swiped(double fraction) {
    if (!indicator_) return;
    if (!indicator_->isVisible() && viewWithIndicator_) {
        indicator_->setParent(viewWithIndicator_);
        indicator_->setGeometry(viewWithIndicator_->rect());
        indicator_->raise();
        indicator_->show();
    }
    indicator_->setFraction(fraction);
    const double magnitude = std::fabs(fraction);
    double span = maxAlpha_ - minAlpha_;
    // With the defaults 0.1, 0.5 and 0.2 the span is 0.2, so half a swipe gives alpha 0.2; a gap
    // larger than the span is not subtracted.
    if (span - gapToMaxAlpha_ >= 0) span -= gapToMaxAlpha_;
    indicator_->setAlpha(magnitude >= 1 ? maxAlpha_ : minAlpha_ + magnitude * span);
}

void SwipeController::ended(bool cancelled, double fraction) {
    if (indicator_) {
        indicator_->hide();
        indicator_->setParent(nullptr);
    }
    if (!cancelled && std::fabs(fraction) >= 1 && onSwipe_) onSwipe_(fraction < 0);
}
