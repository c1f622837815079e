// The PDF tool as a person uses it, on a private X server with openbox: it opens a file
// through a symbolic link, marks unsaved annotations in its title, asks before closing with
// them (Cancel keeps the window, Save writes the linked file and closes), closes at once
// without them or with every change undone, comes up on a small screen whole and where it was left,
// and says that a missing file was not found (in a dialog too when no terminal reads its errors).
// Its window shows before a long file is read, and may be closed meanwhile.
//
// Every wait is for a condition, with a deadline.
#include "tests/e2e/TestDesktop.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/platform/pdf/MakePDF.h"
#include "tests/support/PDFMaker.h"
#include "tests/support/ScratchFolder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace {

using namespace e2e;

class PDFToolProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "trayer", "xdotool"})
            if (!isInstalled(program)) GTEST_SKIP() << program << " isn't installed";
        if (!display_.isRunning()) GTEST_SKIP() << display_.problem();
        environment_ = desktop_.userEnvironment(root_.path());
        ASSERT_TRUE(desktop_.start()) << "trayer didn't come up";
        book_ = root_.path() + "/book.pdf";
        link_ = root_.path() + "/link.pdf";
        const platform::Data pdf = makePDF(std::string("Book"));
        std::ofstream(book_, std::ios::binary)
            .write(reinterpret_cast<const char*>(pdf.bytes()), std::streamsize(pdf.size()));
        std::filesystem::create_symlink(book_, link_);
    }

    std::string x(const std::string& command) { return desktop_.x(command); }
    std::unique_ptr<ChildProcess> open(const std::string& path) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{TOVRELLE_PDF_EXECUTABLE, path}, environment_);
    }
    // The first shown window whose name matches the pattern, or "".
    std::string window(const std::string& pattern) {
        const std::string ids = x("xdotool search --onlyvisible --name '" + pattern + "'");
        return ids.substr(0, ids.find('\n'));
    }
    std::string name(const std::string& window) {
        return window.empty() ? "" : x("xdotool getwindowname " + window);
    }
    // The window manager's close, as Alt+F4 gives it.
    void closeWindow(const std::string& window) {
        x("xdotool windowactivate --sync " + window + " key alt+F4");
    }
    // Draws a line across the page with the markup tool, as the pencil first offers it.
    void drawALine(const std::string& window) {
        x("xdotool windowactivate --sync " + window);
        x("xdotool mousemove --window " + window + " 25 16 click 1");
        std::istringstream geometry(x("xdotool getwindowgeometry --shell " + window));
        int width = 0, height = 0;
        for (std::string line; std::getline(geometry, line);) {
            if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
        }
        const int left = width / 2, top = height / 2;
        std::string steps = "xdotool mousemove --window " + window + " " + std::to_string(left) +
                            " " + std::to_string(top) + " mousedown 1";
        for (int step = 1; step <= 8; ++step)
            steps += " mousemove --window " + window + " " + std::to_string(left + step * 20) +
                     " " + std::to_string(top + step * 4) + " sleep 0.05";
        x(steps + " mouseup 1");
    }

    // The window's place on the screen and size (x, y, width, height), and the height of
    // the frame above it, as xwininfo tells them.
    std::optional<std::array<int, 5>> geometry(const std::string& window) {
        std::istringstream info(x("xwininfo -id " + window));
        std::array<int, 5> values{-1, -1, -1, -1, -1};
        for (std::string line; std::getline(info, line);)
            for (const auto& [name, index] :
                 {std::pair{"Absolute upper-left X:", 0}, std::pair{"Absolute upper-left Y:", 1},
                  std::pair{"Width:", 2}, std::pair{"Height:", 3},
                  std::pair{"Relative upper-left Y:", 4}})
                if (const auto at = line.find(name); at != std::string::npos)
                    values[index] = std::stoi(line.substr(at + strlen(name)));
        if (values[2] < 0) return std::nullopt;
        return values;
    }

    // The screen of a small laptop.
    XvfbDisplay display_{"1366x768x24"};
    TestDesktop desktop_{display_.name()};
    ScratchFolder root_;
    Environment environment_;
    std::string book_, link_;
};

TEST_F(PDFToolProgramTest, AsksBeforeClosingWithUnsavedAnnotationsAndSavesThroughTheLink) {
    const auto before = std::filesystem::file_size(book_);
    auto tool = open(link_);
    ASSERT_TRUE(tool->isStarted());
    std::string editor;
    ASSERT_TRUE(waitUntil([&] {
        editor = window("link.pdf");
        return !editor.empty() || !tool->isRunning();
    }));
    ASSERT_FALSE(editor.empty()) << "the link didn't open";
    EXPECT_EQ(name(editor), link_ + " \u2014 Tovrelle PDF\n");

    drawALine(editor);
    ASSERT_TRUE(waitUntil([&] { return name(editor) == link_ + "* \u2014 Tovrelle PDF\n"; }))
        << "the title is '" << name(editor) << "'";

    // Cancel: the window stays, its changes too.
    closeWindow(editor);
    std::string question;
    ASSERT_TRUE(waitUntil([&] { return !(question = window("^Tovrelle PDF$")).empty(); }))
        << "no question on closing";
    x("xdotool windowactivate --sync " + question + " key Escape");
    ASSERT_TRUE(waitUntil([&] { return window("^Tovrelle PDF$").empty(); }));
    EXPECT_TRUE(tool->isRunning());
    EXPECT_EQ(name(editor), link_ + "* \u2014 Tovrelle PDF\n");

    // Save (the default button): the file the link names is written, and the tool ends.
    closeWindow(editor);
    ASSERT_TRUE(waitUntil([&] { return !(question = window("^Tovrelle PDF$")).empty(); }));
    x("xdotool windowactivate --sync " + question + " key Return");
    EXPECT_EQ(tool->waitFor(20), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link_));
    EXPECT_GT(std::filesystem::file_size(book_), before);

    // Without changes it closes at once.
    auto again = open(link_);
    ASSERT_TRUE(waitUntil([&] { return !(editor = window("link.pdf")).empty(); }));
    closeWindow(editor);
    EXPECT_EQ(again->waitFor(20), 0);
}

// The mark follows the undo history: undoing every change takes it away, redoing one brings
// it back, and a document undone to where it was opened closes without a question.
TEST_F(PDFToolProgramTest, TheEditedMarkFollowsUndoAndRedoBackToTheSavedDocument) {
    auto tool = open(link_);
    std::string editor;
    ASSERT_TRUE(waitUntil([&] { return !(editor = window("link.pdf")).empty(); }));
    const std::string unchanged = link_ + " \u2014 Tovrelle PDF\n";
    const std::string changed = link_ + "* \u2014 Tovrelle PDF\n";
    drawALine(editor);
    ASSERT_TRUE(waitUntil([&] { return name(editor) == changed; }))
        << "the title is '" << name(editor) << "'";
    for (const auto& [keys, title] :
         {std::pair{"ctrl+z", unchanged}, std::pair{"ctrl+shift+z", changed},
          std::pair{"ctrl+z", unchanged}}) {
        x(std::string("xdotool windowactivate --sync ") + editor + " key " + keys);
        EXPECT_TRUE(waitUntil([&] { return name(editor) == title; }))
            << "after " << keys << " the title is '" << name(editor) << "'";
    }
    closeWindow(editor);
    EXPECT_EQ(tool->waitFor(20), 0) << "closing an unchanged document asked something";
}

// On a 1366x768 screen with a panel the first window fits whole, title bar and all; moved
// and made smaller, it comes up there again the next time.
TEST_F(PDFToolProgramTest, TheWindowFitsASmallScreenAndComesUpWhereItWasLeft) {
    auto tool = open(book_);
    std::string editor;
    ASSERT_TRUE(waitUntil([&] { return !(editor = window("book.pdf")).empty(); }));
    std::optional<std::array<int, 5>> first;
    ASSERT_TRUE(waitUntil([&] { return (first = geometry(editor)).has_value(); }));
    x("import -window root '" + std::string(TOVRELLE_ARTIFACTS) + "/pdf-tool-1366x768.png'");
    const auto [left, top, width, height, title] = *first;
    EXPECT_GE(top - title, 0) << "the title bar is above the screen";
    EXPECT_LE(top + height, 768) << "the window is taller than the screen";
    EXPECT_LE(left + width, 1366);

    x("xdotool windowsize --sync " + editor + " 700 500");
    x("xdotool windowmove --sync " + editor + " 300 200");
    std::optional<std::array<int, 5>> moved;
    ASSERT_TRUE(waitUntil([&] {
        moved = geometry(editor);
        return moved && (*moved)[2] == 700 && (*moved)[3] == 500;
    }));
    closeWindow(editor);
    ASSERT_EQ(tool->waitFor(20), 0);

    auto again = open(book_);
    ASSERT_TRUE(waitUntil([&] { return !(editor = window("book.pdf")).empty(); }));
    std::optional<std::array<int, 5>> reopened;
    EXPECT_TRUE(waitUntil([&] { return (reopened = geometry(editor)) == moved; }, 10))
        << "reopened at " << (reopened ? (*reopened)[0] : -1) << ","
        << (reopened ? (*reopened)[1] : -1) << " " << (reopened ? (*reopened)[2] : -1) << "x"
        << (reopened ? (*reopened)[3] : -1) << ", left at " << (*moved)[0] << "," << (*moved)[1];
    closeWindow(editor);
    EXPECT_EQ(again->waitFor(20), 0);
}

// The window shows before a long file is read, "Opening…" in it; closed at once, while the
// worker still reads, the tool ends as after any close, and the next start opens the file.
TEST_F(PDFToolProgramTest, AWindowClosedWhileItsLongFileIsReadEndsAsAnyClose) {
    const std::string path = root_.path() + "/long.pdf";
    // Poppler takes a while over the cross-reference table of 100,000 pages.
    std::ofstream(path, std::ios::binary)
        << makeBlankPagesPDF(100000, [](int) { return QSizeF(612, 792); }).view();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        auto tool = open(path);
        std::string editor;
        ASSERT_TRUE(waitUntil([&] { return !(editor = window("long.pdf")).empty(); }));
        closeWindow(editor);
        EXPECT_EQ(tool->waitFor(20), 0) << tool->ending();
    }
    auto tool = open(path);
    std::string editor;
    ASSERT_TRUE(waitUntil([&] { return !(editor = window("long.pdf")).empty(); }));
    x("import -window root '" + std::string(TOVRELLE_ARTIFACTS) + "/pdf-tool-long-file.png'");
    closeWindow(editor);
    EXPECT_EQ(tool->waitFor(20), 0) << tool->ending();
}

// Started from a file manager nobody reads standard error: a dialog says it too, kept above
// other windows (as the queue window is), so that it doesn't open behind the queue window.
TEST_F(PDFToolProgramTest, AMissingFileIsToldInADialogWhenNoTerminalReadsErrors) {
    const std::string errors = root_.path() + "/errors.txt";
    ChildProcess tool({"sh", "-c",
                       std::string("exec ") + TOVRELLE_PDF_EXECUTABLE + " '" + root_.path() +
                           "/missing.pdf' 2>'" + errors + "'"},
                      environment_);
    std::string dialog;
    ASSERT_TRUE(waitUntil([&] { return !(dialog = window("^Tovrelle PDF$")).empty(); }))
        << "no dialog";
    x("import -window root '" + std::string(TOVRELLE_ARTIFACTS) + "/pdf-tool-missing-file.png'");
    EXPECT_NE(x("xprop -id " + dialog + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos)
        << "the dialog isn't kept above";
    x("xdotool windowactivate --sync " + dialog + " key Return");
    EXPECT_EQ(tool.waitFor(20), 1);
    std::ifstream file(errors);
    const std::string said((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(said.find("missing.pdf"), std::string::npos) << said;
}

// Needs no desktop: the tool ends once the worker reading the file has found nothing there.
// Its errors go to a terminal (script gives it one), so no dialog waits.
TEST(PDFToolStartTest, AMissingFileIsNotFound) {
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    if (!isInstalled("script")) GTEST_SKIP() << "script isn't installed";
    ScratchFolder root;
    const std::string said =
        output("DISPLAY=" + display.name() + " script -qec \"" + TOVRELLE_PDF_EXECUTABLE + " '" +
               root.path() + "/missing.pdf'\" /dev/null; echo \"exit $?\"");
    EXPECT_NE(said.find("\u201cmissing.pdf\u201d couldn't be opened because it was not found"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit 1"), std::string::npos) << said;
}

} // namespace
