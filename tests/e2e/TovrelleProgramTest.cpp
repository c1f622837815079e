// The built program as a person uses it, on a private X server with openbox and a trayer
// tray: a second start hands over to the first, xclip's copies become rows of the queue
// window, and the paste-next hot key pastes them one by one, oldest first, into a window of
// another client until the queue is empty and the window closes. A picture of the window
// with its rows is left in the build folder (e2e-queue-window.png). A click on a row pastes
// it into the window that has the focus, and that window has it again after the clear alert.
// A row dragged into another application (a Qt window of this test) leaves the queue. The
// first start shows the tutorial; the other runs say it was seen.
//
// Every wait is for a condition, with a deadline.
#include "tests/capture/x11/PastingProbe.h"
#include "tests/e2e/TestDesktop.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/RecordingProgram.h"
#include "tests/support/ScratchFolder.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace e2e;

// A window of another application that takes dropped text, as a copy (what it is offered).
class DropTarget final : public QWidget {
public:
    DropTarget() {
        setAcceptDrops(true);
        setWindowTitle("Drop Target");
        resize(300, 200);
    }
    bool entered = false;
    std::string dropped;
    Qt::DropAction action = Qt::IgnoreAction;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        entered = true;
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        dropped = event->mimeData()->text().toStdString();
        event->acceptProposedAction();
        action = event->dropAction();
    }
};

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
    std::string shownQueueWindow() { return desktop_.shownQueueWindow(); }
    std::string shownQueueWindowName() { return desktop_.shownQueueWindowName(); }
    void writeSettings(const std::string& json) {
        std::ofstream(root_.path() + "/config/Tovrelle/Defaults.json") << json;
    }
    std::unique_ptr<ChildProcess> startTovrelle() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{TOVRELLE_EXECUTABLE},
                                              environment_);
    }
    // The program with its window brought up by a second start, and `texts` copied into its
    // queue one after another. Failures are the test's (check HasFailure()).
    std::unique_ptr<ChildProcess> startWithWindowOf(const std::vector<std::string>& texts) {
        auto tovrelle = startTovrelle();
        EXPECT_TRUE(tovrelle->isStarted());
        EXPECT_TRUE(waitUntil([&] {
            return !x("xdotool search --name '^Tovrelle'").empty() || !tovrelle->isRunning();
        }));
        EXPECT_EQ(startTovrelle()->waitFor(20), 0);
        EXPECT_TRUE(waitUntil([&] { return shownQueueWindowName() == "Tovrelle (0)\n"; }));
        Xclip xclip(display_.name());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(xclip.write("UTF8_STRING", platform::Data::fromString(texts[i])));
            const std::string title = "Tovrelle (" + std::to_string(i + 1) + ")\n";
            EXPECT_TRUE(waitUntil([&] { return shownQueueWindowName() == title; }))
                << "after copy " << i + 1 << " the window is '" << shownQueueWindowName() << "'";
        }
        return tovrelle;
    }

    XvfbDisplay display_;
    TestDesktop desktop_{display_.name()};
    ScratchFolder root_;
    Environment environment_;
};

TEST_F(TovrelleProgramTest, RecordsCopiesAndPastesThemInOrderWithTheHotKey) {
    // Ctrl+Alt+V pastes the next clipping; the tutorial of the first start was seen.
    writeSettings(R"json({"PasteNextShortcut": "KCM:(9,2304)", "DidShowTutorial": true})json");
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

// Hot keys pressed in quick succession each paste the next clipping: none is pasted twice
// or skipped, and they arrive in order.
TEST_F(TovrelleProgramTest, FivePressesOfPasteNextTwentyMillisecondsApartPasteFiveInOrder) {
    writeSettings(R"json({"PasteNextShortcut": "KCM:(9,2304)", "DidShowTutorial": true})json");
    const std::vector<std::string> texts = {"one", "two", "three", "four", "five"};
    auto tovrelle = startWithWindowOf(texts);
    ASSERT_FALSE(HasFailure());

    PastingProbe probe(display_.name(), 0);
    x("xdotool key --clearmodifiers --delay 20 ctrl+alt+v ctrl+alt+v ctrl+alt+v ctrl+alt+v "
      "ctrl+alt+v");
    EXPECT_TRUE(waitUntil([&] { return probe.fetched().size() == texts.size(); }))
        << "the probe has '" << probe.document() << "', the window is '" << shownQueueWindowName()
        << "'";
    EXPECT_EQ(probe.fetched(), texts);
    EXPECT_TRUE(waitUntil([&] { return shownQueueWindowName().empty(); }))
        << "the window is '" << shownQueueWindowName() << "'";
}

// Pasting asks the desktop about the paste helper; it must never start a program for that
// (a stand-in xdg-mime first on PATH writes down every run).
TEST_F(TovrelleProgramTest, PastingStartsNoProgram) {
    RecordingProgram xdgMime("xdg-mime");
    environment_["PATH"] = xdgMime.path();
    writeSettings(R"json({"PasteNextShortcut": "KCM:(9,2304)", "PasteAllShortcut":
                          "KCM:(0,2304)", "DidShowTutorial": true})json");
    auto tovrelle = startWithWindowOf({"next", "all one", "all two"});
    ASSERT_FALSE(HasFailure());

    PastingProbe probe(display_.name(), 0);
    x("xdotool key --clearmodifiers ctrl+alt+v");
    ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == 1; }));
    x("xdotool key --clearmodifiers ctrl+alt+a");
    ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == 3; }))
        << "the probe fetched " << probe.fetched().size();
    EXPECT_EQ(probe.fetched(), (std::vector<std::string>{"next", "all one", "all two"}));
    EXPECT_EQ(xdgMime.calls(), "");
}

TEST_F(TovrelleProgramTest, AClickOnARowPastesItIntoTheApplicationWithTheFocus) {
    writeSettings(R"json({"DidShowTutorial": true})json");
    auto tovrelle = startWithWindowOf({"clicked text"});
    ASSERT_FALSE(HasFailure());

    // The window never takes the focus: the probe keeps it through the click.
    PastingProbe probe(display_.name(), 0);
    const std::string window = shownQueueWindow();
    // The first row lies under the title line.
    x("xdotool mousemove --window " + window + " 60 45 click 1");
    ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == 1; }))
        << "the probe fetched " << probe.fetched().size();
    EXPECT_EQ(probe.fetched(), std::vector<std::string>{"clicked text"});
    EXPECT_TRUE(waitUntil([&] { return shownQueueWindowName().empty(); }))
        << "the window closes after the last clipping";
}

TEST_F(TovrelleProgramTest, TheFirstStartShowsTheTutorial) {
    auto tovrelle = startTovrelle();
    ASSERT_TRUE(tovrelle->isStarted());
    EXPECT_TRUE(waitUntil([&] {
        return !x("xdotool search --onlyvisible --name '^Welcome to Tovrelle$'").empty();
    })) << "no tutorial window";
    EXPECT_TRUE(tovrelle->isRunning());
}

// The clear command asks first, in an alert that takes the focus; once answered, the focus
// goes back to the application the user works in (not to the queue window, which takes
// none), so the next hot key pastes there.
TEST_F(TovrelleProgramTest, AfterTheClearAlertTheFocusIsBackWithTheApplication) {
    // Ctrl+Alt+V pastes the next clipping, Ctrl+Alt+C clears the queue.
    writeSettings(
        R"json({"PasteNextShortcut": "KCM:(9,2304)", "ClearAllShortcut": "KCM:(8,2304)",
                "DidShowTutorial": true})json");
    auto tovrelle = startWithWindowOf({"kept text"});
    ASSERT_FALSE(HasFailure());

    PastingProbe probe(display_.name(), 0);
    const std::string probeWindow = x("xdotool getwindowfocus");
    ASSERT_FALSE(probeWindow.empty());
    x("xdotool key --clearmodifiers ctrl+alt+c");
    // The alert carries the program's name; a key sent before it has the focus would be lost.
    ASSERT_TRUE(waitUntil([&] {
        return x("xdotool getwindowfocus getwindowname") == "Tovrelle\n";
    })) << "no alert took the focus";
    // Cancel: the clipping stays. A key pressed while the alert is still being set up can be
    // lost on a busy machine, so Escape is pressed again while the alert keeps the focus.
    ASSERT_TRUE(waitUntil([&] {
        const std::string focused = x("xdotool getwindowfocus");
        if (focused == probeWindow) return true;
        if (x("xdotool getwindowname " + focused) == "Tovrelle\n") x("xdotool key Escape");
        return false;
    })) << "the focus didn't come back to the application; it is on "
        << x("xdotool getwindowfocus") << x("xdotool getwindowfocus getwindowname")
        << " instead of " << probeWindow;
    EXPECT_EQ(shownQueueWindowName(), "Tovrelle (1)\n");

    x("xdotool key --clearmodifiers ctrl+alt+v");
    ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == 1; }))
        << "the paste didn't reach the application that had the focus";
    EXPECT_EQ(probe.fetched(), std::vector<std::string>{"kept text"});
}

// A row dragged into another application and taken there leaves the queue, as after a
// paste; the other rows stay.
TEST_F(TovrelleProgramTest, ARowDraggedIntoAnotherApplicationLeavesTheQueue) {
    writeSettings(R"json({"DidShowTutorial": true})json");
    auto tovrelle = startWithWindowOf({"dragged text", "staying text"});
    ASSERT_FALSE(HasFailure());

    // The other application, in this process, on the test's display.
    std::string displayName = display_.name();
    std::vector<std::string> arguments = {"drop-target", "-platform", "xcb", "-display",
                                          displayName};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    int argc = int(argv.size());
    QApplication application(argc, argv.data());
    DropTarget target;
    target.show();
    // Every wait from here on lets the drop target answer the drag.
    auto pumping = [](const std::function<bool()>& condition) {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    };
    const std::string find = "xdotool search --onlyvisible --name '^Drop Target$'";
    ASSERT_TRUE(pumping([&] { return !x(find).empty(); }));
    const std::string found = x(find);
    const std::string targetWindow = found.substr(0, found.find('\n'));
    const std::string queueWindow = shownQueueWindow();

    // The first row lies under the title line; a drag starts once the mouse moved a little.
    x("xdotool mousemove --window " + queueWindow + " 60 45 mousedown 1");
    x("xdotool mousemove --window " + queueWindow + " 60 75");
    x("xdotool mousemove --window " + queueWindow + " 70 110");
    x("xdotool mousemove --window " + targetWindow + " 150 100");
    ASSERT_TRUE(pumping([&] {
        x("xdotool mousemove --window " + targetWindow + " 151 101");
        return target.entered;
    })) << "the drag never reached the other application";
    x("xdotool mouseup 1");
    ASSERT_TRUE(pumping([&] { return !target.dropped.empty(); })) << "nothing was dropped";
    EXPECT_EQ(target.dropped, "dragged text");
    EXPECT_EQ(target.action, Qt::CopyAction) << "other applications are offered a copy";
    EXPECT_TRUE(pumping([&] { return shownQueueWindowName() == "Tovrelle (1)\n"; }))
        << "the window is '" << shownQueueWindowName() << "'";
}

// A logout (SIGTERM) or Ctrl+C (SIGINT) ends the program as its Quit does: it exits 0, and the
// next start runs as the one instance.
TEST_F(TovrelleProgramTest, ASignalToStopEndsItInOrder) {
    writeSettings(R"json({"DidShowTutorial": true})json");
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        auto tovrelle = startTovrelle();
        ASSERT_TRUE(tovrelle->isStarted());
        ASSERT_TRUE(waitUntil([&] {
            return !x("xdotool search --name '^Tovrelle'").empty() || !tovrelle->isRunning();
        }));
        ASSERT_TRUE(tovrelle->isRunning());
        tovrelle->signal(number);
        EXPECT_EQ(tovrelle->waitFor(20), 0) << "it " << tovrelle->ending();
    }
}

// Under the usual umask, every folder the program keeps (settings, data, caches, state) is
// the user's only, and so is every file in it; what an older run left open is closed.
TEST_F(TovrelleProgramTest, EveryFileAndFolderItKeepsIsTheUsersOnly) {
    namespace fs = std::filesystem;
    const mode_t previous = ::umask(022);
    environment_["XDG_CACHE_HOME"] = root_.path() + "/cache";
    environment_["XDG_STATE_HOME"] = root_.path() + "/state";
    fs::permissions(root_.path() + "/config/Tovrelle", fs::perms(0755));
    writeSettings(R"json({"DidShowTutorial": true})json");
    {
        auto tovrelle = startWithWindowOf({"a private text", "another one"});
        ::umask(previous);
        ASSERT_FALSE(HasFailure());
        tovrelle->signal(SIGTERM);
        EXPECT_EQ(tovrelle->waitFor(20), 0);
    }
    std::vector<std::string> seen;
    for (const char* base : {"config", "data", "cache", "state"}) {
        const std::string folder = root_.path() + "/" + base + "/Tovrelle";
        if (!fs::exists(folder)) continue;
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const auto expected = entry.is_directory()
                                      ? fs::perms::owner_all
                                      : fs::perms::owner_read | fs::perms::owner_write;
            EXPECT_EQ(entry.symlink_status().permissions(), expected) << entry.path();
            seen.push_back(entry.path().string());
        }
    }
    EXPECT_GE(seen.size(), 2u) << "the settings and the store at least";
}

// A store that is no store doesn't stop the program: the file is moved aside whole, a new
// store takes its place, and the user is told where the old one is.
TEST_F(TovrelleProgramTest, ADamagedStoreIsSetAsideAndTheProgramRunsOn) {
    namespace fs = std::filesystem;
    writeSettings(R"json({"DidShowTutorial": true})json");
    const std::string folder = root_.path() + "/data/Tovrelle";
    fs::create_directories(folder);
    std::string damaged;
    for (int line = 0; line < 2000; ++line)
        damaged += "this is no clipping store\n";
    std::ofstream(folder + "/Pasteboard.storedata", std::ios::binary) << damaged;

    auto tovrelle = startTovrelle();
    ASSERT_TRUE(tovrelle->isStarted());
    // The notice carries the program's name.
    ASSERT_TRUE(waitUntil([&] {
        return !x("xdotool search --onlyvisible --name '^Tovrelle$'").empty() ||
               !tovrelle->isRunning();
    }));
    EXPECT_TRUE(tovrelle->isRunning());
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("Pasteboard.storedata.damaged-"))
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ScratchFolder::readFile(aside[0]), damaged) << "kept whole";
    EXPECT_EQ(ScratchFolder::readFile(folder + "/Pasteboard.storedata").substr(0, 15),
              "SQLite format 3");
}

TEST_F(TovrelleProgramTest, EndsWithOneClearLineWithoutDisplay) {
    Environment noDisplay = environment_;
    noDisplay["DISPLAY"] = "";
    ChildProcess tovrelle({TOVRELLE_EXECUTABLE}, noDisplay);
    EXPECT_EQ(tovrelle.waitFor(20), 2);
}

} // namespace
