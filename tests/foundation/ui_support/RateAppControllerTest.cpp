// The rate-the-app prompt on virtual time: when use and time are enough to ask, how a
// reminder holds the prompt back and brings it when due, and how the answers last, also
// across a restart (a new controller over the same defaults).
#include "foundation/ui_support/RateAppController.h"

#include "foundation/runtime/RunLoopDate.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/fake/FakeAlerts.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Counts the prompts and answers them as the test says.
class RecordingDelegate final : public RateAppControllerDelegate {
public:
    void promptUser(RateAppController& controller) override {
        ++prompts;
        if (answer) answer(controller);
    }
    int prompts = 0;
    std::function<void(RateAppController&)> answer;
};

class RateAppControllerTest : public testing::Test {
protected:
    void SetUp() override { platform::RunLoop::setMain(loop); }
    void TearDown() override {
        controller.reset();
        platform::Alerts::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // The program's settings: 1000 uses, the latest significant, two hours after start and
    // a minute after the latest use.
    std::shared_ptr<RateAppController> start() {
        auto made = RateAppController::create(defaults);
        made->setUsageCountThreshold(1000);
        made->setMinimumDurationSinceLastUsage(60);
        made->setLastUsageMustBeSignificant(true);
        made->setMinimumDurationSinceControllerCreation(7200);
        made->setDelegate(&delegate);
        made->setShowRateAppUI([this] { ++storePagesOpened; });
        return made;
    }
    // A restart: the old controller goes, a new one reads the same defaults.
    void restart() {
        controller.reset();
        controller = start();
    }
    double secondsUntilReminder() const {
        return defaults->object(RateAppController::nextReminderDateKey)->asDate() -
               OV::runLoopDateNow();
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    RecordingDelegate delegate;
    int storePagesOpened = 0;
    std::shared_ptr<RateAppController> controller;
};

TEST_F(RateAppControllerTest, UsesAddUpInTheDefaults) {
    controller = start();
    EXPECT_EQ(controller->usageCount(), 0);
    EXPECT_EQ(controller->incrementUsageCountBy(5, false), 5);
    EXPECT_EQ(controller->incrementUsageCountBy(10, true), 15);
    EXPECT_EQ(defaults->integerForKey(RateAppController::usageCountKey), 15);
    EXPECT_TRUE(controller->lastUsageSignificant());
    restart();
    EXPECT_EQ(controller->incrementUsageCountBy(5, false), 20) << "the count outlives a restart";
    EXPECT_FALSE(controller->lastUsageSignificant());
}

TEST_F(RateAppControllerTest, UseSufficesAtTheThresholdWithASignificantLatestUse) {
    struct Case {
        const char* name;
        std::int64_t count;
        bool significant;
        bool mustBeSignificant;
        bool suffices;
    };
    const Case cases[] = {
        {"below the threshold", 999, true, true, false},
        {"at the threshold", 1000, true, true, true},
        {"a copy reaches it", 1000, false, true, false},
        {"significance not asked", 1000, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults = platform::UserDefaults::inMemory();
        controller = start();
        controller->setLastUsageMustBeSignificant(c.mustBeSignificant);
        controller->setUsageCount(c.count - 1);
        controller->incrementUsageCountBy(1, c.significant);
        EXPECT_EQ(controller->appUsedSufficiently(), c.suffices);
    }
}

// The first prompt waits for two hours after start, then for a minute without use.
TEST_F(RateAppControllerTest, ThePromptWaitsForTheStartAndTheLatestUse) {
    controller = start();
    controller->setUsageCount(990);
    controller->incrementUsageCountBy(10, true);
    EXPECT_EQ(delegate.prompts, 0);
    ASSERT_TRUE(controller->reminderTimer());
    EXPECT_NEAR(secondsUntilReminder(), 7200, 1e-3);

    loop->advance(7199);
    EXPECT_EQ(delegate.prompts, 0);
    controller->incrementUsageCountBy(10, true);
    EXPECT_EQ(delegate.prompts, 0) << "an armed reminder holds every prompt back";
    // Due at two hours, the reminder finds the latest use too recent and waits a minute more.
    loop->advance(1);
    EXPECT_EQ(delegate.prompts, 0);
    EXPECT_NEAR(secondsUntilReminder(), 59, 1e-3);
    loop->advance(59);
    EXPECT_EQ(delegate.prompts, 1);
    EXPECT_FALSE(controller->reminderTimer());
    EXPECT_FALSE(defaults->object(RateAppController::nextReminderDateKey))
        << "a reminder that fired is removed";

    // Without an answer every later sufficient use asks again, once the minute has passed.
    controller->incrementUsageCountBy(10, true);
    EXPECT_EQ(delegate.prompts, 1);
    loop->advance(60);
    EXPECT_EQ(delegate.prompts, 2);
}

TEST_F(RateAppControllerTest, AnExtraConditionVetoesThePrompt) {
    controller = start();
    controller->setMinimumDurationSinceControllerCreation(0);
    controller->setMinimumDurationSinceLastUsage(0);
    bool allowed = false;
    controller->setExtraCondition([&] { return allowed; });
    controller->setUsageCount(1000);
    controller->incrementUsageCountBy(10, true);
    EXPECT_EQ(delegate.prompts, 0);
    EXPECT_FALSE(controller->reminderTimer()) << "a veto arms nothing";
    allowed = true;
    controller->incrementUsageCountBy(10, true);
    EXPECT_EQ(delegate.prompts, 1);
}

// After "rate" or "never" nothing prompts again, in this run or the next.
TEST_F(RateAppControllerTest, ARatingOrARefusalIsFinal) {
    struct Case {
        const char* name;
        std::function<void(RateAppController&)> answer;
        const char* storedKey;
        int storePages;
    };
    const Case cases[] = {
        {"rated", [](RateAppController& c) { c.rateApp(); },
         RateAppController::defaultAppRatedAlreadyKey, 1},
        {"never", [](RateAppController& c) { c.dontAskMeAgain(); },
         RateAppController::dontAskMeAgainKey, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults = platform::UserDefaults::inMemory();
        delegate = RecordingDelegate();
        storePagesOpened = 0;
        controller = start();
        controller->setMinimumDurationSinceControllerCreation(0);
        controller->setMinimumDurationSinceLastUsage(0);
        delegate.answer = c.answer;
        controller->setUsageCount(1000);
        controller->incrementUsageCountBy(10, true);
        EXPECT_EQ(delegate.prompts, 1);
        EXPECT_TRUE(defaults->storedObject(c.storedKey));
        EXPECT_EQ(storePagesOpened, c.storePages);

        controller->incrementUsageCountBy(10, true);
        loop->advance(3 * 86400);
        restart();
        controller->incrementUsageCountBy(10, true);
        loop->advance(3 * 86400);
        controller->incrementUsageCountBy(10, true);
        EXPECT_EQ(delegate.prompts, 1);
    }
}

TEST_F(RateAppControllerTest, TheRatedKeyCanBeRenamed) {
    controller = start();
    controller->setAppRatedAlreadyKey("RatedVersion2");
    controller->rateApp();
    EXPECT_TRUE(defaults->storedObject("RatedVersion2"));
    EXPECT_FALSE(defaults->storedObject(RateAppController::defaultAppRatedAlreadyKey));
    EXPECT_TRUE(defaults->object("RatedVersion2")->isDate());
}

// The plain alert: "Ask Later" comes back in three days, the other buttons answer for good,
// and an alert closed without an answer asks again at the next use.
TEST_F(RateAppControllerTest, TheAlertFormAnswersThroughItsButtons) {
    auto alerts = std::make_shared<platform::FakeAlerts>();
    platform::Alerts::setShared(alerts);
    controller = start();
    controller->setDelegate(nullptr);
    controller->setMinimumDurationSinceControllerCreation(0);
    controller->setMinimumDurationSinceLastUsage(0);
    controller->setUsageCount(1000);

    alerts->answerNext({platform::AlertResponse::aborted});
    controller->incrementUsageCountBy(10, true);
    ASSERT_EQ(alerts->shown().size(), 1u);
    const platform::AlertRequest& alert = alerts->shown()[0].alert;
    EXPECT_EQ(alert.message, controller->promptTitle());
    EXPECT_EQ(alert.informativeText, controller->promptMessage());
    EXPECT_EQ(alert.buttons,
              (std::vector<std::string>{"Rate App", "Ask Later", "Never Ask Again"}));
    EXPECT_FALSE(controller->reminderTimer());

    alerts->answerNext({platform::AlertResponse::secondButton});
    controller->incrementUsageCountBy(10, true);
    ASSERT_EQ(alerts->shown().size(), 2u);
    ASSERT_TRUE(controller->reminderTimer());
    EXPECT_NEAR(secondsUntilReminder(), RateAppController::threeDays, 1e-3);

    alerts->answerNext({platform::AlertResponse::firstButton});
    loop->advance(RateAppController::threeDays - 1);
    EXPECT_EQ(alerts->shown().size(), 2u);
    loop->advance(1);
    ASSERT_EQ(alerts->shown().size(), 3u) << "the reminder prompts at once when due";
    EXPECT_EQ(storePagesOpened, 1);
    EXPECT_TRUE(defaults->storedObject(RateAppController::defaultAppRatedAlreadyKey));

    controller->incrementUsageCountBy(10, true);
    EXPECT_EQ(alerts->shown().size(), 3u);
}

TEST_F(RateAppControllerTest, TheTitleAndMessageNameTheProgram) {
    controller = start();
    EXPECT_EQ(controller->promptTitle().rfind("Do you like ", 0), 0u);
    EXPECT_EQ(controller->promptTitle().find("%@"), std::string::npos);
    EXPECT_EQ(controller->promptMessage().find("%@"), std::string::npos);
    EXPECT_NE(controller->promptMessage().find("could you please rate it for us?"),
              std::string::npos);
}

// A reminder still ahead at start is armed for its date; one that passed while the program
// was not running is left alone until the next use decides.
TEST_F(RateAppControllerTest, AStoredReminderIsArmedAtStartOnlyWhenAhead) {
    controller = start();
    controller->remindMeTomorrow();
    EXPECT_NEAR(secondsUntilReminder(), RateAppController::oneDay, 1e-3);
    loop->advance(3600);
    restart();
    ASSERT_TRUE(controller->reminderTimer()) << "armed again after the restart";
    loop->advance(RateAppController::oneDay - 3600 - 1);
    EXPECT_EQ(delegate.prompts, 0);
    loop->advance(1);
    EXPECT_EQ(delegate.prompts, 1);

    // A reminder date that passed while the program was not running.
    controller.reset();
    const platform::Date past = OV::runLoopDateNow().adding(-60);
    defaults->set(RateAppController::nextReminderDateKey, past);
    controller = start();
    EXPECT_FALSE(controller->reminderTimer());
    EXPECT_EQ(defaults->object(RateAppController::nextReminderDateKey)->asDate(), past);
    controller->setMinimumDurationSinceControllerCreation(0);
    controller->setUsageCount(1000);
    controller->incrementUsageCountBy(10, true);
    loop->advance(60);
    EXPECT_EQ(delegate.prompts, 2) << "the next sufficient use decides as usual";
}

} // namespace
