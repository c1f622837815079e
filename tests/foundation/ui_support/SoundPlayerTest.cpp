/*
 * Checks the sound player against a fake sound output, a manual run loop and in-memory settings.
 * Each player is built from a wave file written into a scratch folder and reads its on-switch and
 * volume from settings keys formed from a prefix. Plays are handed to the main queue, so nothing
 * reaches the fake output until the test runs the loop's pending work. The fixture installs the
 * loop and output as the shared ones before each test and removes them after it, so every player
 * must be made inside a test body.
 */
#include "foundation/ui_support/SoundPlayer.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/fake/FakeSoundOutput.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaveFiles.h"

#include <gtest/gtest.h>

namespace {

using Play = platform::FakeSoundOutput::Play;

class SoundPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        // Installed before make() is called, so the player and its queued plays find this loop and
        // this output.
        platform::RunLoop::setMain(loop);
        platform::SoundOutput::setShared(sounds);
        writeWave(folder / "Pop.wav");
    }
    void TearDown() override {
        // Cleared so that no later test reaches this fixture's loop or fake output through the
        // shared slots.
        platform::SoundOutput::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // Plays start on the main queue, so they wait for the test's loop.
    std::shared_ptr<SoundPlayer> make(float maxVolume) {
        // The prefix "PasteSound" gives the keys PasteSoundEnabled and PasteSoundVolume that the
        // tests read and write.
        return SoundPlayer::create("Pop.wav", maxVolume, defaults, "PasteSound", folder.path(),
                                   platform::DispatchQueue::main());
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeSoundOutput> sounds =
        std::make_shared<platform::FakeSoundOutput>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    ScratchFolder folder;
};

TEST_F(SoundPlayerTest, IsOffUntilSwitchedOnThenPlaysAtHalfTheMaximum) {
    auto player = make(5.0f);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->enabledKey(), "PasteSoundEnabled");
    EXPECT_EQ(player->volumeKey(), "PasteSoundVolume");
    EXPECT_FALSE(player->enabled());
    // With nothing stored the volume reads as 0.5, so the play below is heard at 0.5 × 5.0 = 2.5.
    EXPECT_EQ(player->volume(), 0.5f);

    player->playIfEnabled();
    loop->runPending();
    EXPECT_EQ(sounds->playCount(), 0u);

    defaults->set("PasteSoundEnabled", true);
    player->playIfEnabled();
    loop->runPending();
    EXPECT_EQ(sounds->plays(), (std::vector<Play>{{folder / "Pop.wav", 2.5f}}));
}

TEST_F(SoundPlayerTest, ReadsTheSettingsAtEveryPlay) {
    auto player = make(1.0f);
    struct Case {
        bool enabled;
        double volume;
        std::size_t plays;
        float heard;
    };
    // Each row sets both settings before one play. With a maximum of 1.0 the heard volume equals
    // the stored one, e.g. 0.25 × 1.0 = 0.25, and a switched-off row adds no play.
    const Case cases[] = {{true, 0.8, 1, 0.8f}, {false, 0.8, 0, 0}, {true, 0.25, 1, 0.25f}};
    for (const Case& c : cases) {
        defaults->set("PasteSoundEnabled", c.enabled);
        defaults->set("PasteSoundVolume", c.volume);
        const std::size_t before = sounds->playCount();
        player->playIfEnabled();
        loop->runPending();
        ASSERT_EQ(sounds->playCount(), before + c.plays);
        if (c.plays) {
            EXPECT_EQ(sounds->plays().back().volume, c.heard);
        }
    }
}

TEST_F(SoundPlayerTest, TheSliderSetsVolumeAndSwitch) {
    auto player = make(1.0f);
    // A slider at 0 switches the sound off and any value above it switches it on; in every row the
    // volume takes the slider value.
    const std::pair<float, bool> cases[] = {{0.7f, true}, {0, false}, {0.01f, true}};
    for (const auto& [value, on] : cases) {
        player->setStatusBySlider(value);
        EXPECT_EQ(player->volume(), value);
        EXPECT_EQ(player->enabled(), on) << value;
    }
}

TEST_F(SoundPlayerTest, PlayingIsHandedToTheQueueAndFlaggedUntilStarted) {
    auto player = make(1.0f);
    player->setEnabled(true);
    player->playIfEnabled();
    player->playIfEnabled(); // one player: both plays go to the same sound
    EXPECT_TRUE(player->isPlayingDelayed());
    EXPECT_EQ(sounds->playCount(), 0u) << "the caller does not wait";
    loop->runPending();
    EXPECT_FALSE(player->isPlayingDelayed());
    EXPECT_EQ(sounds->playCount(), 2u);
    // Two plays but a single load: the file is loaded once for the player and reused.
    EXPECT_EQ(sounds->loads().size(), 1u);
}

TEST_F(SoundPlayerTest, AMissingFileMakesNoPlayer) {
    // Creation fails without the file, and XEnabled still reads false afterwards.
    EXPECT_FALSE(SoundPlayer::create("Missing.wav", 1.0f, defaults, "X", folder.path()));
    EXPECT_FALSE(defaults->boolForKey("XEnabled"));
}

} // namespace
