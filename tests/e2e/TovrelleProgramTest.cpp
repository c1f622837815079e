// The built program as a person uses it, on a private X server with openbox and a trayer
// tray: a second start hands over to the first, xclip's copies become rows of the queue
// window, and the paste-next hot key pastes them one by one, oldest first, into a window of
// another client until the queue is empty and the window closes. A picture of the window
// with its rows is left in the build folder (e2e-queue-window.png). A click on a row pastes
// it into the window that has the focus.
//
// Every wait is for a condition, with a deadline.
#include "tests/capture/x11/PastingProbe.h"
#include "tests/e2e/TestDesktop.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace e2e;

class TovrelleProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "trayer", "xclip", "xdotool", "import"})
            if (!isInstalled(program)) GTEST_SKIP() << program << " isn't installed";
        if (!display_.isRunning()) GTEST_SKIP() << display_.problem();
        environment_ = desktop_.userEnvironment(root_.path());
        ASSERT_TRUE(desktop_.start()) << "trayer didn't come up";
    }

    std::string x(const std::string& command) { return desktop_.x(command); }
    std::string shownQueueWindowName() { return desktop_.shownQueueWindowName(); }
    void writeSettings(const std::string& json) {
        std::ofstream(root_.path() + "/config/Tovrelle/Defaults.json") << json;
    }
    std::unique_ptr<ChildProcess> startTovrelle() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{TOVRELLE_EXECUTABLE},
                                              environment_);
    }

    XvfbDisplay display_;
    TestDesktop desktop_{display_.name()};
    ScratchFolder root_;
    Environment environment_;
};

TEST_F(TovrelleProgramTest, RecordsCopiesAndPastesThemInOrderWithTheHotKey) {
    // Ctrl+Alt+V pastes the next clipping.
    writeSettings(R"json({"PasteNextShortcut": "KCM:(9,2304)"})json");
    auto tovrelle = startTovrelle();
    ASSERT_TRUE(tovrelle->isStarted());
    // With a tray, the program starts with its icon only; the icon lives in trayer.
    ASSERT_TRUE(waitUntil(
        [&] { return !x("xdotool search --name '^Tovrelle'").empty() || !tovrelle->isRunning(); }));
    ASSERT_TRUE(tovrelle->isRunning());
    EXPECT_EQ(shownQueueWindowName(), "");

    // A second start brings the first one's window up and ends; the first runs on.
    auto second = startTovrelle();
    EXPECT_EQ(second->waitFor(20), 0);
    ASSERT_TRUE(waitUntil([&] { return shownQueueWindowName() == "Tovrelle (0)\n"; }))
        << "the window is '" << shownQueueWindowName() << "'";
    EXPECT_TRUE(tovrelle->isRunning());

    // Three copies while the window is shown: three rows.
    const std::vector<std::string> texts = {"first text", "second text", "third text"};
    Xclip xclip(display_.name());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(xclip.write("UTF8_STRING", platform::Data::fromString(texts[i])));
        const std::string title = "Tovrelle (" + std::to_string(i + 1) + ")\n";
        ASSERT_TRUE(waitUntil([&] { return shownQueueWindowName() == title; }))
            << "after copy " << i + 1 << " the window is '" << shownQueueWindowName() << "'";
    }
    const std::string shot = std::string(TOVRELLE_ARTIFACTS) + "/e2e-queue-window.png";
    x("import -window root '" + shot + "'");
    EXPECT_TRUE(std::filesystem::exists(shot));

    // The probe has the focus; each press of the hot key pastes the oldest clipping left.
    PastingProbe probe(display_.name(), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        x("xdotool key --clearmodifiers ctrl+alt+v");
        ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == i + 1; }))
            << "press " << i + 1 << ": the probe fetched " << probe.fetched().size();
        // The pasted clipping leaves the queue before the next press.
        const std::string title =
            i + 1 < texts.size() ? "Tovrelle (" + std::to_string(texts.size() - i - 1) + ")\n" : "";
        ASSERT_TRUE(waitUntil([&] { return shownQueueWindowName() == title; }))
            << "after paste " << i + 1 << " the window is '" << shownQueueWindowName() << "'";
    }
    EXPECT_EQ(probe.fetched(), texts);
    // The window closed after the last clipping, and the program still runs.
    EXPECT_TRUE(tovrelle->isRunning());
}

TEST_F(TovrelleProgramTest, AClickOnARowPastesItIntoTheApplicationWithTheFocus) {
    auto tovrelle = startTovrelle();
    ASSERT_TRUE(tovrelle->isStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return !x("xdotool search --name '^Tovrelle'").empty() || !tovrelle->isRunning(); }));
    // Another start shows the window.
    EXPECT_EQ(startTovrelle()->waitFor(20), 0);
    ASSERT_TRUE(waitUntil([&] { return shownQueueWindowName() == "Tovrelle (0)\n"; }));
    Xclip xclip(display_.name());
    ASSERT_TRUE(xclip.write("UTF8_STRING", platform::Data::fromString("clicked text")));
    ASSERT_TRUE(waitUntil([&] { return shownQueueWindowName() == "Tovrelle (1)\n"; }));

    // The window never takes the focus: the probe keeps it through the click.
    PastingProbe probe(display_.name(), 0);
    const std::string ids = x("xdotool search --onlyvisible --name '^Tovrelle'");
    const std::string window = ids.substr(0, ids.find('\n'));
    // The first row lies under the title line.
    x("xdotool mousemove --window " + window + " 60 45 click 1");
    ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == 1; }))
        << "the probe fetched " << probe.fetched().size();
    EXPECT_EQ(probe.fetched(), std::vector<std::string>{"clicked text"});
    EXPECT_TRUE(waitUntil([&] { return shownQueueWindowName().empty(); }))
        << "the window closes after the last clipping";
}

TEST_F(TovrelleProgramTest, EndsWithOneClearLineWithoutDisplay) {
    Environment noDisplay = environment_;
    noDisplay["DISPLAY"] = "";
    ChildProcess tovrelle({TOVRELLE_EXECUTABLE}, noDisplay);
    EXPECT_EQ(tovrelle.waitFor(20), 2);
}

} // namespace
