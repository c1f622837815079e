// The rate prompt's popover: it shows the controller's texts, and each of its four answers
// reaches the controller before the popover closes.
#include "foundation/widgets/RateAppPopoverVC.h"

#include "foundation/runtime/RunLoopDate.h"
#include "foundation/ui_support/RateAppController.h"
#include "foundation/widgets/PopoverController.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <gtest/gtest.h>

namespace {

// The rater's showRateAppUI block counts store pages instead of opening one, and the manual run
// loop is set as main before the controller is created.
class RateAppPopoverVCTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        rater = RateAppController::create(defaults);
        rater->setShowRateAppUI([this] { ++storePagesOpened; });
        anchor.setGeometry(100, 100, 24, 24);
        anchor.show();
    }
    // The prompt holds raw pointers to the controller and the rater, so the popover is closed and
    // deleted before the rater is released, and the main loop is cleared last.
    void TearDown() override {
        popovers.closePopover();
        deletePostponed();
        rater.reset();
        platform::RunLoop::setMain(nullptr);
    }

    // The applicationDefined behavior keeps the popover up until an answer closes it; the cast is
    // valid because the controller built content of exactly this type.
    RateAppPopoverVC& showPrompt() {
        popovers.showPopoverWithCustomization<RateAppPopoverVC>(
            [](Popover& popover) { popover.setBehavior(PopoverBehavior::applicationDefined); },
            &anchor, PopoverEdge::bottom,
            [this](RateAppPopoverVC& prompt, Popover&) {
                prompt.setUpWithPopoverController(&popovers, rater.get());
            },
            {});
        return *static_cast<RateAppPopoverVC*>(popovers.popover()->contentWidget());
    }
    // Empty when no reminder date is stored; otherwise the seconds from now on the run loop's
    // clock to that date.
    std::optional<double> secondsUntilReminder() const {
        auto stored = defaults->object(RateAppController::nextReminderDateKey);
        if (!stored) return std::nullopt;
        return stored->asDate() - OV::runLoopDateNow();
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<RateAppController> rater;
    int storePagesOpened = 0;
    QWidget anchor;
    PopoverController popovers;
};

TEST_F(RateAppPopoverVCTest, ShowsTheControllersTexts) {
    RateAppPopoverVC& prompt = showPrompt();
    EXPECT_EQ(prompt.titleLabel()->text().toStdString(), rater->promptTitle());
    EXPECT_EQ(prompt.messageLabel()->text().toStdString(), rater->promptMessage());
    EXPECT_EQ(prompt.rateAppController(), rater.get());
    EXPECT_EQ(prompt.popoverController(), &popovers);
}

// Rating stores the already-rated key and opens the store page once; either reminder stores a date
// one day or three days ahead and opens nothing; never stores the don't-ask key.
TEST_F(RateAppPopoverVCTest, EachAnswerReachesTheControllerAndClosesThePopover) {
    struct Case {
        const char* name;
        QPushButton* (RateAppPopoverVC::*button)() const;
        std::optional<double> reminderIn;
        const char* storedKey;
        int storePages;
    };
    const Case cases[] = {
        {"rate", &RateAppPopoverVC::rateButton, std::nullopt,
         RateAppController::defaultAppRatedAlreadyKey, 1},
        {"tomorrow", &RateAppPopoverVC::remindMeTomorrowButton, RateAppController::oneDay, nullptr,
         0},
        {"in three days", &RateAppPopoverVC::tryThreeDaysLaterButton, RateAppController::threeDays,
         nullptr, 0},
        {"never", &RateAppPopoverVC::dontAskMeAgainButton, std::nullopt,
         RateAppController::dontAskMeAgainKey, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults per case, handed to the same rater, so keys stored by one answer cannot
        // satisfy the checks of the next.
        defaults = platform::UserDefaults::inMemory();
        rater->useUserDefaults(defaults);
        storePagesOpened = 0;
        RateAppPopoverVC& prompt = showPrompt();
        (prompt.*c.button)()->click();
        EXPECT_EQ(popovers.popover(), nullptr) << "the popover closed";
        const std::optional<double> reminder = secondsUntilReminder();
        EXPECT_EQ(reminder.has_value(), c.reminderIn.has_value());
        // The loop is never advanced, so the stored date lies exactly the reminder's interval
        // ahead, within the tolerance.
        if (reminder && c.reminderIn) {
            EXPECT_NEAR(*reminder, *c.reminderIn, 1e-3);
        }
        if (c.storedKey) {
            EXPECT_TRUE(defaults->storedObject(c.storedKey));
        }
        EXPECT_EQ(storePagesOpened, c.storePages);
        // Deletes the closed popover before the next case shows a new one.
        deletePostponed();
    }
}

} // namespace
