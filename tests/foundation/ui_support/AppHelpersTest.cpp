/*
 * Tests the app helpers: comparing and parsing kernel release versions, app information values,
 * size fitting, URL opening through a replaceable handler, and free-space lookup failure. The
 * running-version test calls uname() itself to compare with what the helpers report. The URL tests
 * install a recording handler in SetUp and remove it in TearDown.
 */
#include "foundation/ui_support/AppHelpers.h"

#include "platform/base/OpenURL.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/utsname.h>

using platform::Size;
using namespace OV;

TEST(OperatingSystemVersion, ComparesNumberByNumberMajorFirst) {
    struct Case {
        OperatingSystemVersion running;
        OperatingSystemVersion wanted;
        bool atLeast;
    };
    // Major is compared first, then minor, then patch. A later field matters only when all earlier
    // ones are equal, so 11.1.0 beats 11.0.9.
    const Case cases[] = {
        {{11, 0, 0}, {11, 0, 0}, true},   {{12, 1, 0}, {11, 0, 0}, true},
        {{10, 15, 7}, {11, 0, 0}, false}, {{11, 0, 1}, {11, 0, 2}, false},
        {{11, 1, 0}, {11, 0, 9}, true},   {{10, 12, 0}, {10, 12, 0}, true},
        {{9, 99, 99}, {10, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.running >= c.wanted, c.atLeast)
            << c.running.majorVersion << "." << c.running.minorVersion << "."
            << c.running.patchVersion << " vs " << c.wanted.majorVersion << "."
            << c.wanted.minorVersion << "." << c.wanted.patchVersion;
    }
}

TEST(OperatingSystemVersion, ReadsTheFirstThreeNumbersOfAKernelRelease) {
    struct Case {
        const char* release;
        OperatingSystemVersion version;
    };
    // Up to three leading dot-separated numbers are read, and a missing one counts as 0, so "4.19"
    // gives 4.19.0. A fourth number or a "-" suffix is ignored. Text without a leading number, or
    // a first number too large to hold, gives 0.0.0.
    const Case cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}}, {"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153}},
        {"6.8.12", {6, 8, 12}},        {"4.19", {4, 19, 0}},
        {"6.9-rc3", {6, 9, 0}},        {"", {0, 0, 0}},
        {"linux", {0, 0, 0}},          {"99999999999999999999.1.2", {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(operatingSystemVersionFromRelease(c.release), c.version) << c.release;
}

TEST(OperatingSystemVersion, RunningVersionIsTheKernelRelease) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const OperatingSystemVersion running = kernelReleaseVersion();
    EXPECT_EQ(running, operatingSystemVersionFromRelease(names.release));
    EXPECT_EQ(operatingSystemVersion(), running);
    EXPECT_GT(running.majorVersion, 0);
    EXPECT_TRUE(
        isOperatingSystemAtLeast(running.majorVersion, running.minorVersion, running.patchVersion));
    EXPECT_TRUE(isOperatingSystemAtLeast(running.majorVersion, 0, 0));
    // Raising only the patch by one must fail, which shows the patch number takes part in the
    // comparison.
    EXPECT_FALSE(isOperatingSystemAtLeast(running.majorVersion, running.minorVersion,
                                          running.patchVersion + 1));
    EXPECT_FALSE(isOperatingSystemAtLeast(running.majorVersion + 1, 0, 0));
}

// Checks a fixed display name and identifier, a three-number version equal to the dictionary's
// "Version" entry, phone answers that are false, and an empty layout file name.
TEST(AppInfo, ValuesComeFromTheInformationDictionary) {
    EXPECT_EQ(appDisplayName(), "Tovrelle");
    EXPECT_EQ(appBundleIdentifier(), "com.quorventix.Tovrelle");
    EXPECT_TRUE(std::regex_match(appVersionString(), std::regex(R"(\d+\.\d+\.\d+)")))
        << appVersionString();
    EXPECT_EQ(appInfoDictionary().at("Version").asString(), appVersionString());
    EXPECT_FALSE(appRequiresPhoneSystem());
    EXPECT_EQ(appMainWindowLayoutFile(), "");
    EXPECT_FALSE(isPhoneDevice());
}

TEST(SizeHelpers, SizeFittingWithinScalesDownKeepingTheAspect) {
    struct Case {
        Size size;
        Size bounds;
        Size fitted;
    };
    // A size that is too wide scales to the bound width; if it is still too tall, it scales again
    // to the height. For 400x200 in 300x100, 0.75 gives 300x150, then 100/150 gives 200x100. A
    // side of zero or less in either size gives 0x0, and smaller sizes are not enlarged.
    const Case cases[] = {
        {{400, 200}, {100, 100}, {100, 50}},
        {{50, 50}, {100, 100}, {50, 50}},
        {{200, 400}, {100, 100}, {50, 100}},
        // Both steps: the width step leaves it too tall.
        {{400, 200}, {300, 100}, {200, 100}},
        {{100, 400}, {200, 50}, {12.5, 50}},
        {{100, 100}, {100, 100}, {100, 100}},
        // No area: no aspect ratio to keep.
        {{0, 0}, {100, 100}, {0, 0}},
        {{0, 100}, {100, 100}, {0, 0}},
        {{100, 0}, {100, 100}, {0, 0}},
        {{-40, 20}, {100, 100}, {0, 0}},
        // Bounds without area squeeze it to nothing.
        {{400, 200}, {0, 0}, {0, 0}},
        {{400, 200}, {100, 0}, {0, 0}},
        {{400, 200}, {-100, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        const Size fitted = sizeFittingWithin(c.size, c.bounds);
        EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width)
            << c.size.width << "x" << c.size.height << " in " << c.bounds.width << "x"
            << c.bounds.height;
        EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height)
            << c.size.width << "x" << c.size.height << " in " << c.bounds.width << "x"
            << c.bounds.height;
    }
}

TEST(SizeHelpers, MinSizeTakesEachSmallerSide) {
    EXPECT_EQ(minSize({3, 10}, {5, 2}), (Size{3, 2}));
    // scaleSize multiplies both sides by the factor.
    EXPECT_EQ(scaleSize({3, 10}, 0.5), (Size{1.5, 5}));
}

class OpenURLHelpers : public testing::Test {
protected:
    void SetUp() override {
        // The handler records each URL and returns answer, so a test can choose whether opening
        // succeeds.
        platform::setOpenURLHandler([this](const platform::URL& url) {
            opened.push_back(url.absoluteString());
            return answer;
        });
    }
    void TearDown() override { platform::setOpenURLHandler(nullptr); }

    std::vector<std::string> opened;
    bool answer = true;
};

TEST_F(OpenURLHelpers, OpensThroughTheDesktopAndReportsItsAnswer) {
    EXPECT_TRUE(openURLString("https://shop.test/a?b=1"));
    answer = false;
    EXPECT_FALSE(openURL(*platform::URL::parse("mailto:someone@shop.test")));
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://shop.test/a?b=1", "mailto:someone@shop.test"}));
}

TEST_F(OpenURLHelpers, TextThatIsNoAddressIsNotOpened) {
    // Text that does not parse as a URL returns false without reaching the handler.
    EXPECT_FALSE(openURLString("not an address"));
    EXPECT_FALSE(openURLString(""));
    EXPECT_TRUE(opened.empty());
}

TEST(AvailableSpace, FailureLogsTheReasonAndAnswersZero) {
    LogCapture log;
    // A missing path answers 0 and logs exactly one line with the function signature, the statvfs
    // call and the system's error text.
    EXPECT_EQ(availableSpaceInVolumeWithPath("/nonexistent-tovrelle/volume"), 0u);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error in std::uint64_t availableSpaceInVolumeWithPath(const "
                        "std::string&): statvfs(\"/nonexistent-tovrelle/volume\"): No such "
                        "file or directory");
}
