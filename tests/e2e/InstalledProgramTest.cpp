// The program installed with `cmake --install` into a fresh prefix, run from there on a
// private X server: it brings its own files (the sounds, the acknowledgments, the modules of
// the PDF, PostgreSQL and download libraries) and finds them beside itself, not in the build
// tree.
//
// Every wait is for a condition, with a deadline.
#include "tests/e2e/TestDesktop.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace e2e;

std::string contents(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(InstalledProgramTest, FindsItsSoundsBesideItself) {
    for (const char* program : {"openbox", "trayer", "xdotool"})
        if (!isInstalled(program)) GTEST_SKIP() << program << " isn't installed";
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    ScratchFolder prefix, user;
    const std::string installed =
        output("cmake --install '" + std::string(TOVRELLE_BUILD_DIR) + "' --prefix '" +
               prefix.path() + "' >/dev/null 2>&1; echo $?");
    ASSERT_EQ(installed, "0\n");
    for (const char* file :
         {"bin/tovrelle", "share/tovrelle/sounds/Pop.wav", "share/tovrelle/sounds/StaplePaper.wav",
          "share/tovrelle/Acknowledgments.txt", "lib/tovrelle/libtovrelle-pdf-reading.so",
          "lib/tovrelle/libtovrelle-postgres.so", "lib/tovrelle/libtovrelle-curl.so"})
        EXPECT_TRUE(std::filesystem::exists(prefix.path() + "/" + file)) << file;

    TestDesktop desktop(display.name());
    ASSERT_TRUE(desktop.start());
    const std::string log = user.path() + "/tovrelle.log";
    // Both sounds are loaded as the program starts; a missing one is logged.
    ChildProcess tovrelle({"sh", "-c", "exec '" + prefix.path() + "/bin/tovrelle' 2>'" + log + "'"},
                          desktop.userEnvironment(user.path()));
    ASSERT_TRUE(waitUntil([&] {
        return contents(log).find("Tovrelle: running") != std::string::npos ||
               !tovrelle.isRunning();
    })) << contents(log);
    EXPECT_TRUE(tovrelle.isRunning()) << contents(log);
    EXPECT_EQ(contents(log).find("Error creating SoundPlayer"), std::string::npos) << contents(log);
    // The PDF, PostgreSQL and download libraries come with their first use, not with the
    // start.
    const std::string maps =
        contents("/proc/" + std::to_string(tovrelle.processIdentifier()) + "/maps");
    EXPECT_NE(maps.find("libQt6Core"), std::string::npos) << "the program's own libraries";
    for (const char* library : {"libpoppler", "libpq", "libcurl"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

// A copied link whose preview is downloaded loads the download library, from the prefix;
// without its module the download fails as any failed download does, and the program says
// why in its log and goes on.
TEST(InstalledProgramTest, LoadsTheDownloadLibraryWithTheFirstDownload) {
    for (const char* program : {"openbox", "trayer", "xdotool", "xclip"})
        if (!isInstalled(program)) GTEST_SKIP() << program << " isn't installed";
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    ScratchFolder prefix;
    const std::string installed =
        output("cmake --install '" + std::string(TOVRELLE_BUILD_DIR) + "' --prefix '" +
               prefix.path() + "' >/dev/null 2>&1; echo $?");
    ASSERT_EQ(installed, "0\n");
    const std::string module = prefix.path() + "/lib/tovrelle/libtovrelle-curl.so";
    TestDesktop desktop(display.name());
    ASSERT_TRUE(desktop.start());

    for (const bool withModule : {true, false}) {
        SCOPED_TRACE(withModule ? "with the module" : "without the module");
        if (!withModule) {
            ASSERT_TRUE(std::filesystem::remove(module));
        }
        ScratchFolder user;
        std::filesystem::create_directories(user.path() + "/config/Tovrelle");
        std::ofstream(user.path() + "/config/Tovrelle/Defaults.json")
            << R"({"DidShowTutorial": true, "DownloadLinkPreviews": true})";
        const std::string log = user.path() + "/tovrelle.log";
        ChildProcess tovrelle(
            {"sh", "-c", "exec '" + prefix.path() + "/bin/tovrelle' 2>'" + log + "'"},
            desktop.userEnvironment(user.path()));
        ASSERT_TRUE(waitUntil([&] {
            return contents(log).find("Tovrelle: running") != std::string::npos ||
                   !tovrelle.isRunning();
        })) << contents(log);
        const std::string maps = "/proc/" + std::to_string(tovrelle.processIdentifier()) + "/maps";
        EXPECT_EQ(contents(maps).find("libcurl"), std::string::npos);
        // Previews are downloaded for the rows on show: a second start brings the window up.
        ChildProcess second({prefix.path() + "/bin/tovrelle"},
                            desktop.userEnvironment(user.path()));
        EXPECT_EQ(second.waitFor(20), 0);
        ASSERT_TRUE(waitUntil([&] { return desktop.shownQueueWindowName() == "Tovrelle (0)\n"; }))
            << "the window is '" << desktop.shownQueueWindowName() << "'";

        // Port 9 of the loopback: nobody answers, but the download starts.
        Xclip xclip(display.name());
        ASSERT_TRUE(xclip.write("UTF8_STRING", platform::Data::fromString("http://127.0.0.1:9/")));
        EXPECT_TRUE(waitUntil([&] {
            return contents(log).find("Can't fetch a link's preview") != std::string::npos;
        })) << contents(log);
        EXPECT_TRUE(tovrelle.isRunning()) << contents(log);
        const std::string cause = "Downloads can't be used: " + module;
        if (withModule) {
            EXPECT_NE(contents(maps).find(module), std::string::npos);
            EXPECT_NE(contents(maps).find("libcurl"), std::string::npos);
            EXPECT_EQ(contents(log).find(cause), std::string::npos) << contents(log);
        } else {
            EXPECT_EQ(contents(maps).find("libcurl"), std::string::npos);
            EXPECT_NE(contents(log).find(cause), std::string::npos) << contents(log);
        }
    }
}

} // namespace
