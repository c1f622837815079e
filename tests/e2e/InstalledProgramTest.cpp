// The program installed with `cmake --install` into a fresh prefix, run from there on a
// private X server: it brings its own files (the sounds, the acknowledgments, the PDF
// module) and finds them beside itself, not in the build tree.
//
// Every wait is for a condition, with a deadline.
#include "tests/e2e/TestDesktop.h"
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
          "share/tovrelle/Acknowledgments.txt", "lib/tovrelle/libtovrelle-pdf-reading.so"})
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
    // The PDF library comes with the first PDF read, not with the start.
    const std::string maps =
        contents("/proc/" + std::to_string(tovrelle.processIdentifier()) + "/maps");
    EXPECT_NE(maps.find("libQt6Core"), std::string::npos) << "the program's own libraries";
    EXPECT_EQ(maps.find("libpoppler"), std::string::npos);
}

} // namespace
