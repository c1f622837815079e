// The preferences window on the binary's private Xvfb (the QApplication the shortcuts tab's
// test sets up) with the real X11 workspace: the General tab shown for five seconds of the
// run loop's virtual time asks the desktop about the paste helper without starting a
// program (a stand-in xdg-mime on PATH writes down every run).
#include "app/preferences/PreferencesWC.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/x11/X11Workspace.h"
#include "tests/support/RecordingProgram.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

TEST(PreferencesWindowOnX11Test, TheGeneralTabStartsNoProgramWhileItIsShown) {
    if (!qApp || !std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    RecordingProgram xdgMime("xdg-mime", "helper.desktop\n");
    const std::string savedPath = std::getenv("PATH");
    setenv("PATH", xdgMime.path().c_str(), 1);
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    const auto workspace = platform::X11Workspace::open(std::getenv("DISPLAY"));
    ASSERT_TRUE(workspace);
    platform::Workspace::setShared(workspace);

    auto preferences = PreferencesWC::create(platform::UserDefaults::inMemory());
    preferences->showWindow();
    preferences->selectTab(0);
    ASSERT_EQ(preferences->tabTitle(0), "General");
    for (int tenth = 0; tenth < 50; ++tenth) {
        QCoreApplication::processEvents();
        loop->advance(0.1);
    }
    EXPECT_EQ(xdgMime.calls(), "");

    preferences.reset();
    platform::Workspace::setShared(nullptr);
    platform::RunLoop::setMain(nullptr);
    setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
