// The SoundOutput contract on libcanberra. Plays can't be heard from a test; what the
// contract checks of them here is that they return and fail nothing, with a sound device
// or without one (CI machines have none).
#include "platform/desktop/sound/CanberraSoundOutput.h"

#include "tests/platform/desktop/contract/SoundOutputContract.h"

#include <canberra.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct CanberraSoundOutputHarness {
    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::SoundOutput> output() {
        return std::make_shared<platform::CanberraSoundOutput>();
    }
    bool countsPlays() const { return false; }
    std::size_t playCount() const { return 0; }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Canberra, SoundOutputContract, CanberraSoundOutputHarness);

// A failed play names its cause: a missing device or service is not the file's fault.
TEST(CanberraSoundOutputTest, AFailedPlayBlamesTheDeviceOrServiceWhenTheyAreMissing) {
    const struct {
        int error;
        const char* said;
        bool namesTheFile;
    } cases[] = {
        {CA_ERROR_NODRIVER, "no sound device or sound service is available", false},
        {CA_ERROR_NOTAVAILABLE, "no sound device or sound service is available", false},
        {CA_ERROR_DISCONNECTED, "no sound device or sound service is available", false},
        {CA_ERROR_DISABLED, "event sounds are switched off", false},
        {CA_ERROR_ACCESS, "the sound device can't be used", false},
        {CA_ERROR_CORRUPT, "can't play '/sounds/Pop.wav'", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(ca_strerror(row.error));
        const std::string text = platform::canberraFailureText(row.error, "/sounds/Pop.wav");
        EXPECT_NE(text.find(row.said), std::string::npos) << text;
        EXPECT_NE(text.find(ca_strerror(row.error)), std::string::npos) << text;
        EXPECT_EQ(text.find("Pop.wav") != std::string::npos, row.namesTheFile) << text;
    }
}

// ALSA's backend reports a missing device as "not found" too: only a file that is really
// missing is blamed, and then as missing.
TEST(CanberraSoundOutputTest, NotFoundBlamesTheFileOnlyWhenItIsMissing) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("canberra-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string present = (folder / "Pop.wav").string();
    std::ofstream(present) << "RIFF";
    const std::string missing = (folder / "Gone.wav").string();

    const std::string deviceText = platform::canberraFailureText(CA_ERROR_NOTFOUND, present);
    EXPECT_NE(deviceText.find("no sound device was found"), std::string::npos) << deviceText;
    EXPECT_EQ(deviceText.find("Pop.wav"), std::string::npos) << deviceText;

    const std::string fileText = platform::canberraFailureText(CA_ERROR_NOTFOUND, missing);
    EXPECT_NE(fileText.find("can't play '" + missing + "': the file is missing"), std::string::npos)
        << fileText;
    EXPECT_EQ(fileText.find("device"), std::string::npos) << fileText;
    std::filesystem::remove_all(folder);
}

} // namespace
