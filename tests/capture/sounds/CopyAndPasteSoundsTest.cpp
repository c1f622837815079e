/*
 * Tests that the copy and paste sound players play through a fake sound output when POEventer
 * notifications arrive, but only when they are enabled. The fixture installs a manual run loop and
 * the fake output as the shared instances before each test body builds its players, and clears
 * them afterwards. Each check counts plays only after the loop's pending work has run.
 */
#include "capture/sounds/CopySoundPlayer.h"
#include "capture/sounds/PasteSoundPlayer.h"
#include "model/POEventer.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/fake/FakeSoundOutput.h"

#include <gtest/gtest.h>

namespace {

class CopyAndPasteSoundsTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::SoundOutput::setShared(sounds);
    }
    void TearDown() override {
        platform::SoundOutput::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // Runs `events`, then drains the loop, because the players are handed the main dispatch queue
    // and their plays can wait there; the result is the count difference, so 3 plays before and 4
    // after gives 1.
    std::size_t playsAfter(const std::function<void()>& events) {
        const std::size_t before = sounds->playCount();
        events();
        loop->runPending();
        return sounds->playCount() - before;
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeSoundOutput> sounds =
        std::make_shared<platform::FakeSoundOutput>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    // Only its address is used, as the sender passed with each notification.
    int sender = 0;
};

TEST_F(CopyAndPasteSoundsTest, TheProgramsSoundsLoadWithTheirSettings) {
    auto copy = makeCopySoundPlayer(defaults, platform::DispatchQueue::main());
    auto paste = makePasteSoundPlayer(defaults, platform::DispatchQueue::main());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(paste);
    EXPECT_EQ(copy->enabledKey(), "CopySoundEnabled");
    EXPECT_EQ(copy->volumeKey(), "CopySoundVolume");
    EXPECT_EQ(copy->maxVolume(), 1.0f);
    EXPECT_EQ(paste->enabledKey(), "PasteSoundEnabled");
    EXPECT_EQ(paste->maxVolume(), 5.0f);
    // Short sounds, made for the program.
    for (const SoundPlayer* player :
         {static_cast<SoundPlayer*>(copy.get()), static_cast<SoundPlayer*>(paste.get())}) {
        EXPECT_GT(player->player()->duration(), 0.02);
        EXPECT_LT(player->player()->duration(), 0.5);
    }
}

TEST_F(CopyAndPasteSoundsTest, TheCopySoundPlaysForNewAndDuplicatedClippings) {
    auto copy = makeCopySoundPlayer(defaults, platform::DispatchQueue::main());
    ASSERT_TRUE(copy);
    // With fresh in-memory defaults the player starts disabled, so a copy event plays nothing.
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeAddingPOs({}, &sender); }), 0u) << "off";

    copy->setEnabled(true);
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeAddingPOs({}, &sender); }), 1u);
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeDuplicatingPOs({}, &sender); }), 1u);
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeBlacklistingPOs({}, &sender); }), 0u)
        << "a copy from an excluded application";
    // With suppression on, a duplicate plays nothing, so the last play checked below is still the
    // one from the duplicate above.
    copy->setSuppressesSoundOnDuplicatedCopy(true);
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeDuplicatingPOs({}, &sender); }), 0u);
    // The last play's volume, 0.5, is half of the copy sound's maximum of 1.0 checked in the first
    // test.
    EXPECT_EQ(sounds->plays().back().volume, 0.5f);
}

TEST_F(CopyAndPasteSoundsTest, ACopySoundNotAtCopyEventsWaitsToBeCalled) {
    // Built with the `false` flag, this player has no POEventer, so copy events leave it silent
    // and only playIfEnabled() plays it.
    auto copy = CopySoundPlayer::create("StaplePaper.wav", 1.0f, defaults, "CopySound", false,
                                        programSoundsFolder(), platform::DispatchQueue::main());
    ASSERT_TRUE(copy);
    copy->setEnabled(true);
    EXPECT_EQ(copy->poEventer(), nullptr);
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeAddingPOs({}, &sender); }), 0u);
    EXPECT_EQ(playsAfter([&] { copy->playIfEnabled(); }), 1u);
}

TEST_F(CopyAndPasteSoundsTest, ThePasteSoundPlaysOncePerPasteStep) {
    auto paste = makePasteSoundPlayer(defaults, platform::DispatchQueue::main());
    ASSERT_TRUE(paste);
    paste->setEnabled(true);
    // Three clippings pasted one by one: three steps.
    EXPECT_EQ(playsAfter([&] {
                  for (int i = 0; i < 3; ++i)
                      POEventer::notifyBeforePastingPOs({}, &sender);
              }),
              3u);
    // 2.5 is half of the paste sound's maximum of 5.0.
    EXPECT_EQ(sounds->plays().back().volume, 2.5f);
    // An add event plays nothing here, because the paste player reacts only to paste events.
    EXPECT_EQ(playsAfter([&] { POEventer::notifyBeforeAddingPOs({}, &sender); }), 0u);
}

} // namespace
