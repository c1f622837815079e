#pragma once

#include "foundation/runtime/WeakTargetTimer.h"
#include "foundation/ui_support/RateAppControllerDelegate.h"
#include "platform/base/Date.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

// Counts how much the program is used and, once the use passes a threshold and enough time
// has gone by, asks the user to rate it: rate now, remind me later, or never ask again.
//
//     auto rater = RateAppController::create(defaults);
//     rater->setUsageCountThreshold(1000);
//     rater->setShowRateAppUI([] { OV::openURLString(storePage); });
//     rater->setDelegate(&manager);           // shows its own prompt; else an alert
//     ...
//     rater->incrementUsageCountBy(10, true);  // a paste: a use that counts for much
//
// The count, the next reminder and the answer live in the user defaults ("RACUsageCount",
// "RACNextReminderDate", "RACDontAskMeAgain", "RACRatedAlready"), so the prompt survives
// restarts and never returns after a rating or a refusal. A reminder date that passed while
// the program was not running is not acted on at start; the next counted use decides.
//
// Dates are calendar dates that move with the main run loop's clock (RunLoopDate.h), and the
// reminder is a timer on that loop. Main thread only.
class RateAppController : public RateAppControllerDelegate {
public:
    static constexpr const char* usageCountKey = "RACUsageCount";
    static constexpr const char* nextReminderDateKey = "RACNextReminderDate";
    static constexpr const char* dontAskMeAgainKey = "RACDontAskMeAgain";
    static constexpr const char* defaultAppRatedAlreadyKey = "RACRatedAlready";

    static constexpr double oneDay = 86400;
    static constexpr double threeDays = 259200;

    // The answers of the alert form, in the order of its buttons.
    static constexpr const char* rateAppTitle = "Rate App";
    static constexpr const char* askLaterTitle = "Ask Later";
    static constexpr const char* neverAskAgainTitle = "Never Ask Again";

    // Made with the default settings over `defaults` (the standard defaults when null), whose
    // future reminder, if any, is armed.
    static std::shared_ptr<RateAppController>
    create(std::shared_ptr<platform::UserDefaults> defaults = nullptr);
    ~RateAppController() override;
    RateAppController(const RateAppController&) = delete;
    RateAppController& operator=(const RateAppController&) = delete;

    bool lastUsageMustBeSignificant() const { return lastUsageMustBeSignificant_; }
    void setLastUsageMustBeSignificant(bool must) { lastUsageMustBeSignificant_ = must; }
    bool lastUsageSignificant() const { return lastUsageSignificant_; }

    // Shows the prompt; this controller's alert when none is set. Not owned: it outlives
    // the controller or is reset first.
    RateAppControllerDelegate* delegate() { return delegate_ ? delegate_ : this; }
    void setDelegate(RateAppControllerDelegate* delegate) { delegate_ = delegate; }

    // Opens the store's rating page; without it, rating only records the answer.
    void setShowRateAppUI(std::function<void()> block) { showRateAppUI_ = std::move(block); }

    std::int64_t usageCountThreshold() const { return usageCountThreshold_; }
    void setUsageCountThreshold(std::int64_t threshold) { usageCountThreshold_ = threshold; }
    // A further veto, asked first each time a prompt is considered.
    void setExtraCondition(std::function<bool()> condition) {
        extraCondition_ = std::move(condition);
    }
    double minimumDurationSinceLastUsage() const { return minimumDurationSinceLastUsage_; }
    void setMinimumDurationSinceLastUsage(double seconds) {
        minimumDurationSinceLastUsage_ = seconds;
    }
    double minimumDurationSinceControllerCreation() const {
        return minimumDurationSinceControllerCreation_;
    }
    void setMinimumDurationSinceControllerCreation(double seconds) {
        minimumDurationSinceControllerCreation_ = seconds;
    }

    const std::string& promptTitle() const { return promptTitle_; }
    void setPromptTitle(std::string title) { promptTitle_ = std::move(title); }
    const std::string& promptMessage() const { return promptMessage_; }
    void setPromptMessage(std::string message) { promptMessage_ = std::move(message); }
    const std::string& appRatedAlreadyKey() const { return appRatedAlreadyKey_; }
    void setAppRatedAlreadyKey(std::string key) { appRatedAlreadyKey_ = std::move(key); }

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    // Adopts the store and arms its reminder when that lies in the future.
    void useUserDefaults(std::shared_ptr<platform::UserDefaults> defaults);

    // The armed reminder, or null.
    const std::shared_ptr<WeakTargetTimer>& reminderTimer() const { return reminderTimer_; }
    platform::Date creationDate() const { return creationDate_; }
    platform::Date lastUsageDate() const { return lastUsageDate_; }

    // Read from and written to the defaults each time.
    std::int64_t usageCount() const;
    void setUsageCount(std::int64_t count);

    // Adds a use, remembers whether it was significant and when it was, and considers a
    // prompt when the use now suffices. Answers the new count.
    std::int64_t incrementUsageCountBy(std::int64_t count, bool significant);
    bool appUsedSufficiently() const;
    // Prompts through the delegate unless something holds it back: the extra condition, an
    // answer already given, an armed reminder, or too little time since the controller was
    // made or since the latest use (a reminder is then armed for when it will be enough).
    void promptUserIfAppropriate();

    // The answers.
    void rateApp();
    void dontAskMeAgain();
    void remindMeTomorrow();
    // Stores the date and arms the reminder for it, replacing an armed one.
    void remindMeOnDate(platform::Date date);
    void reminderTimesUp(platform::Timer& timer);
    // The stored reminder date when it lies in the future.
    std::optional<platform::Date> validReminderDateFromUserDefaults() const;
    void remindMeOnValidDateFromUserDefaults();

    // The plain form: a modal alert with the title, the message and the three answers.
    void promptUser(RateAppController& controller) override;

private:
    RateAppController();

    bool lastUsageMustBeSignificant_ = true;
    bool lastUsageSignificant_ = false;
    RateAppControllerDelegate* delegate_ = nullptr;
    std::function<void()> showRateAppUI_;
    std::int64_t usageCountThreshold_ = 500;
    std::function<bool()> extraCondition_;
    double minimumDurationSinceLastUsage_ = 0;
    double minimumDurationSinceControllerCreation_ = 0;
    std::string promptTitle_;
    std::string promptMessage_;
    std::string appRatedAlreadyKey_ = defaultAppRatedAlreadyKey;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<WeakTargetTimer> reminderTimer_;
    platform::Date creationDate_;
    platform::Date lastUsageDate_;
};

// One controller for the whole program over the standard defaults, made on first use.
RateAppController& sharedRateAppController();
