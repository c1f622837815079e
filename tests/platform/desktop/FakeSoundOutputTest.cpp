// The SoundOutput contract on the fake, and what the fake adds: the record of plays.
#include "platform/desktop/fake/FakeSoundOutput.h"

#include "tests/platform/desktop/contract/SoundOutputContract.h"

namespace {

// Harness for the shared SoundOutput contract: the fake is always available with no problem to
// report, and it keeps a record of plays, so the contract can check playCount against the fake's
// own count.
struct FakeSoundOutputHarness {
    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::SoundOutput> output() { return output_; }
    bool countsPlays() const { return true; }
    std::size_t playCount() const { return output_->playCount(); }

    // Held as the concrete fake so that playCount can reach it; output() hands out this same
    // object through the base type.
    std::shared_ptr<platform::FakeSoundOutput> output_ =
        std::make_shared<platform::FakeSoundOutput>();
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, SoundOutputContract, FakeSoundOutputHarness);

TEST(FakeSoundOutputTest, RecordsEachPlayWithItsFileAndVolume) {
    ScratchFolder folder;
    auto output = std::make_shared<platform::FakeSoundOutput>();
    const std::string pop = writeWave(folder / "Pop.wav");
    auto sound = output->load(pop);
    ASSERT_TRUE(sound);
    sound->setVolume(2.5f);
    sound->play();
    sound->setVolume(0.5f);
    sound->play();
    // Each play records the file and the volume in force at that moment, so the two plays carry
    // 2.5 and then 0.5, and a volume above 1 is kept as it was set.
    EXPECT_EQ(output->plays(),
              (std::vector<platform::FakeSoundOutput::Play>{{pop, 2.5f}, {pop, 0.5f}}));
    // The sound plays twice but was loaded once, so there is only one load entry.
    EXPECT_EQ(output->loads(), std::vector<std::string>{pop});
}

TEST(SoundOutputTest, TheStandInLoadsAndStaysSilent) {
    // With the shared output cleared, shared() still gives an output that loads an existing wave
    // file and plays it without failing, while loading a missing file gives no sound.
    platform::SoundOutput::setShared(nullptr);
    ScratchFolder folder;
    auto sound = platform::SoundOutput::shared()->load(writeWave(folder / "a.wav"));
    ASSERT_TRUE(sound);
    sound->play();
    EXPECT_FALSE(platform::SoundOutput::shared()->load(folder / "missing.wav"));
}

} // namespace
