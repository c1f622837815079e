// The PDF tool as a person uses it, on a private X server with openbox: it opens a file
// through a symbolic link, marks unsaved annotations in its title, asks before closing with
// them (Cancel keeps the window, Save writes the linked file and closes), closes at once
// without them, and says that a missing file was not found.
//
// Every wait is for a condition, with a deadline.
#include "tests/e2e/TestDesktop.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/PDFMaker.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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

    XvfbDisplay display_;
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

// Needs no desktop: the tool ends before it shows a window.
TEST(PDFToolStartTest, AMissingFileIsNotFound) {
    XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << display.problem();
    ScratchFolder root;
    const std::string said = output("DISPLAY=" + display.name() + " " + TOVRELLE_PDF_EXECUTABLE +
                                    " '" + root.path() + "/missing.pdf' 2>&1; echo \"exit $?\"");
    EXPECT_NE(said.find("\u201cmissing.pdf\u201d couldn't be opened because it was not found"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit 1"), std::string::npos) << said;
}

} // namespace
