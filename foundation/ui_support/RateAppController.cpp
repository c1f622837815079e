/*
 * Decides when to ask the user to rate the program, and keeps the count, the reminder date and the
 * answers in the user defaults. Each use goes through incrementUsageCountBy, which runs
 * promptUserIfAppropriate once the use suffices. That check either asks the delegate (this
 * controller's own modal alert by default) or arms a reminder timer. When the timer fires, it
 * clears itself and runs the same check again.
 */
#include "foundation/ui_support/RateAppController.h"

#include "foundation/runtime/RunLoopDate.h"
#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/Alerts.h"

#include <algorithm>

namespace {

// Stored dates and timer firings are sums of large second counts: a reminder armed for a
// moment may fire when a hair less than the wanted time has passed by the calendar.
constexpr double slackSeconds = 1e-3;

// True while less than `seconds` have passed, with the slack counted as passed. With since at 1000
// and seconds at 600, a check at 1599.9995 gives 599.9995 + 0.001 = 600.0005, which is not below
// 600, so the wait is over.
bool lessThanPassedSince(platform::Date since, double seconds) {
    return (OV::runLoopDateNow() - since) + slackSeconds < seconds;
}

// Only the first "%@" is replaced; a format without one comes back unchanged.
std::string withAppName(const std::string& format) {
    std::string text = format;
    const std::string::size_type at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, OV::appDisplayName());
    return text;
}

} // namespace

std::shared_ptr<RateAppController>
RateAppController::create(std::shared_ptr<platform::UserDefaults> defaults) {
    std::shared_ptr<RateAppController> controller(new RateAppController);
    controller->useUserDefaults(defaults ? std::move(defaults)
                                         : platform::UserDefaults::standardShared());
    return controller;
}

// lastUsageDate_ can start from creationDate_ only because creationDate_ is declared first, so a
// new controller counts as last used when it was made.
RateAppController::RateAppController()
    : promptTitle_(withAppName("Do you like %@?")),
      promptMessage_(withAppName(
          "If you do, could you please rate it for us? Your rating will help spread the word "
          "of %@. Thanks much for your support. It means a lot to us.")),
      creationDate_(OV::runLoopDateNow()), lastUsageDate_(creationDate_) {}

RateAppController::~RateAppController() = default;

void RateAppController::useUserDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
    defaults_ = std::move(defaults);
    remindMeOnValidDateFromUserDefaults();
}

std::int64_t RateAppController::usageCount() const {
    return defaults_->integerForKey(usageCountKey);
}

void RateAppController::setUsageCount(std::int64_t count) {
    defaults_->set(usageCountKey, count);
}

// With 495 stored, adding 10 gives 505, which reaches the default threshold of 500 only when
// `significant` is true, since lastUsageMustBeSignificant_ starts true. The date is set before the
// check, so the last-use wait runs from this use.
std::int64_t RateAppController::incrementUsageCountBy(std::int64_t count, bool significant) {
    const std::int64_t total = usageCount() + count;
    setUsageCount(total);
    lastUsageSignificant_ = significant;
    lastUsageDate_ = OV::runLoopDateNow();
    if (appUsedSufficiently()) promptUserIfAppropriate();
    return total;
}

bool RateAppController::appUsedSufficiently() const {
    return usageCount() >= usageCountThreshold_ &&
           (!lastUsageMustBeSignificant_ || lastUsageSignificant_);
}

// An armed reminder blocks every prompt until it fires, so uses in between only add to the count.
// With a positive minimumDurationSinceLastUsage_, a prompt reached from incrementUsageCountBy is
// always deferred, because the last use is now; if more uses come before the timer fires, the wait
// restarts from the latest.
void RateAppController::promptUserIfAppropriate() {
    if (extraCondition_ && !extraCondition_()) return;
    if (defaults_->storedObject(dontAskMeAgainKey) ||
        defaults_->storedObject(appRatedAlreadyKey_) || reminderTimer_)
        return;
    if (lessThanPassedSince(creationDate_, minimumDurationSinceControllerCreation_)) {
        remindMeOnDate(creationDate_.adding(minimumDurationSinceControllerCreation_));
        return;
    }
    if (lessThanPassedSince(lastUsageDate_, minimumDurationSinceLastUsage_)) {
        remindMeOnDate(lastUsageDate_.adding(minimumDurationSinceLastUsage_));
        return;
    }
    delegate()->promptUser(*this);
}

// The rating is recorded even without a rating page, under the settable key; a rating stored under
// a former key no longer blocks the prompt.
void RateAppController::rateApp() {
    if (showRateAppUI_) showRateAppUI_();
    defaults_->set(appRatedAlreadyKey_, OV::runLoopDateNow());
}

void RateAppController::dontAskMeAgain() {
    defaults_->set(dontAskMeAgainKey, true);
}

void RateAppController::remindMeTomorrow() {
    remindMeOnDate(OV::runLoopDateNow().adding(oneDay));
}

// The date is stored before arming, so that useUserDefaults can re-arm it after a restart. A date
// already past gives an interval of 0, and the new timer takes the slot of any armed one.
void RateAppController::remindMeOnDate(platform::Date date) {
    defaults_->set(nextReminderDateKey, date);
    // The interval on the loop's own clock: the calendar here follows that clock.
    const double interval = std::max(0.0, date - OV::runLoopDateNow());
    reminderTimer_ = WeakTargetTimer::timerWithTimeInterval(
        interval, this, &RateAppController::reminderTimesUp, false);
    reminderTimer_->setTolerance(5);
}

// Emptying reminderTimer_ first is what lets the check below proceed, since an armed timer stops
// it. Removing the stored date keeps a restart from arming the reminder again.
void RateAppController::reminderTimesUp(platform::Timer&) {
    // Held until this call ends: dropping the timer from inside its own firing is fine, but
    // the prompt below may arm the next one.
    std::shared_ptr<WeakTargetTimer> fired = std::move(reminderTimer_);
    defaults_->removeObject(nextReminderDateKey);
    promptUserIfAppropriate();
}

// A stored value that is not a date is ignored, and a date equal to now counts as past because the
// comparison is strict.
std::optional<platform::Date> RateAppController::validReminderDateFromUserDefaults() const {
    const std::optional<platform::Value> stored = defaults_->object(nextReminderDateKey);
    if (!stored || !stored->isDate()) return std::nullopt;
    const platform::Date date = stored->asDate();
    if (!(date > OV::runLoopDateNow())) return std::nullopt;
    return date;
}

void RateAppController::remindMeOnValidDateFromUserDefaults() {
    if (const std::optional<platform::Date> date = validReminderDateFromUserDefaults())
        remindMeOnDate(*date);
}

// The response codes follow the order of alert.buttons. Asking later waits three days, against one
// day for remindMeTomorrow.
void RateAppController::promptUser(RateAppController& controller) {
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::informational;
    alert.message = controller.promptTitle();
    alert.informativeText = controller.promptMessage();
    alert.buttons = {rateAppTitle, askLaterTitle, neverAskAgainTitle};
    switch (platform::Alerts::shared()->runModal(alert).code) {
    case platform::AlertResponse::firstButton:
        controller.rateApp();
        break;
    case platform::AlertResponse::secondButton:
        controller.remindMeOnDate(OV::runLoopDateNow().adding(threeDays));
        break;
    case platform::AlertResponse::thirdButton:
        controller.dontAskMeAgain();
        break;
    default:
        break; // closed without an answer: asked again at the next use
    }
}

RateAppController& sharedRateAppController() {
    static const std::shared_ptr<RateAppController> shared = RateAppController::create();
    return *shared;
}
