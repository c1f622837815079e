/*
 * Typed GoogleTest suite that any SoundOutput implementation must pass, given a Harness class as
 * the template argument. SetUp skips the test with the harness's problem text when it is
 * unavailable; otherwise it takes the output from the harness. Each test writes wave files into
 * its own scratch folder, loads them through the output, and checks four things: the reported
 * duration, the error domain when a load is refused, volume clamping, and repeated playback. A
 * test binary instantiates the registered suite with its own harness.
 */
#pragma once

// The behaviour every SoundOutput shows (README.md here tells the pattern). The harness:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::SoundOutput> output();
//     // Whether plays can be counted (a fake records them; real loudspeakers can't be
//     // heard from a test), and how many the output has started so far.
//     bool countsPlays(); std::size_t playCount();

#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/desktop/SoundOutput.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaveFiles.h"

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>

template <class Harness> class SoundOutputContract : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP inside SetUp ends the test as skipped, so no test body runs with a null
        // output_.
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        output_ = harness_.output();
    }

    Harness harness_;
    std::shared_ptr<platform::SoundOutput> output_;
    // A fresh folder per test, so the files written below never leak between tests or
    // implementations.
    ScratchFolder folder_;
};

TYPED_TEST_SUITE_P(SoundOutputContract);

TYPED_TEST_P(SoundOutputContract, LoadsPCMWaveFilesWithTheirDuration) {
    struct Case {
        TestWave wave;
        double duration;
    };
    // In every case the expected duration equals the wave's last field, and it is compared within
    // 1e-3.
    const Case cases[] = {
        {{1, 1, 44100, 16, 0.25}, 0.25},
        {{1, 2, 22050, 16, 0.5}, 0.5},
        {{1, 1, 8000, 8, 1.0}, 1.0},
        {{3, 2, 48000, 32, 0.1}, 0.1},
    };
    for (const Case& c : cases) {
        // The same path is rewritten on each pass, so each load reads that case's file.
        const std::string path = writeWave(this->folder_ / "sound.wav", c.wave);
        platform::ErrorInfo error;
        auto sound = this->output_->load(path, &error);
        ASSERT_TRUE(sound) << error.logText();
        EXPECT_NEAR(sound->duration(), c.duration, 1e-3);
        // A freshly loaded sound starts at full volume, 1.0.
        EXPECT_EQ(sound->volume(), 1.0f);
    }
}

TYPED_TEST_P(SoundOutputContract, RefusesWhatIsNoPlayableWaveFile) {
    TestWave adpcm;
    adpcm.encoding = 2;
    const std::string good = waveBytes({});
    struct Case {
        const char* what;
        std::string bytes; // none: no file at all
        std::string domain;
    };
    // Only "missing" has empty bytes, so no file is written for it and the load must fail with the
    // POSIX domain instead of the wave-file one.
    const Case cases[] = {
        {"missing", "", platform::posixErrorDomain},
        {"text", "Not a sound at all, just words.", "platform.WaveFile"},
        {"truncated", good.substr(0, 30), "platform.WaveFile"},
        {"data past the end", good.substr(0, good.size() - 10), "platform.WaveFile"},
        {"compressed", waveBytes(adpcm), "platform.WaveFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = this->folder_ / (std::string(c.what) + ".wav");
        if (!c.bytes.empty()) this->folder_.writeFile(std::string(c.what) + ".wav", c.bytes);
        platform::ErrorInfo error;
        EXPECT_FALSE(this->output_->load(path, &error));
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_FALSE(error.description.empty());
    }
    platform::ErrorInfo error;
    // A folder path must also be refused; only the failure is checked, not its domain.
    EXPECT_FALSE(this->output_->load(this->folder_.path(), &error)) << "a folder";
}

TYPED_TEST_P(SoundOutputContract, KeepsTheVolumeNeverBelowZero) {
    auto sound = this->output_->load(writeWave(this->folder_ / "sound.wav"));
    ASSERT_TRUE(sound);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pairs of value set and value read back: values above 1 stay as set, while negatives and NaN
    // become 0; EXPECT_EQ against NaN could never pass, so 0 is the only checkable answer.
    const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {2.5f, 2.5f}, {0, 0}, {-1, 0}, {nan, 0}};
    for (const auto& [set, kept] : cases) {
        sound->setVolume(set);
        EXPECT_EQ(sound->volume(), kept) << set;
    }
}

TYPED_TEST_P(SoundOutputContract, PlaysFromAnyThreadAgainAndAgainWithoutADeviceToo) {
    auto sound = this->output_->load(writeWave(this->folder_ / "sound.wav"));
    ASSERT_TRUE(sound);
    // Counted relative to this reading, since the harness may count plays made before this test.
    const std::size_t before = this->harness_.playCount();
    sound->setVolume(0.2f);
    sound->play();
    sound->play(); // while the first still sounds
    // The third play comes from another thread, which is joined before counting, so all three are
    // started by the time of the check.
    std::thread([&] { sound->play(); }).join();
    // Outputs that cannot count plays only have to survive these calls.
    if (this->harness_.countsPlays()) {
        EXPECT_EQ(this->harness_.playCount(), before + 3);
    }
    // A sound outliving its output plays nothing and does not crash.
    this->output_.reset();
    sound->play();
}

// Every TYPED_TEST_P above has to be named here, or GoogleTest reports the suite as badly
// registered.
REGISTER_TYPED_TEST_SUITE_P(SoundOutputContract, LoadsPCMWaveFilesWithTheirDuration,
                            RefusesWhatIsNoPlayableWaveFile, KeepsTheVolumeNeverBelowZero,
                            PlaysFromAnyThreadAgainAndAgainWithoutADeviceToo);
