#pragma once

// One private Xvfb and one QApplication on it (Qt's xcb platform) for the whole test binary:
// Qt's platform is chosen once. Also a wait for a condition with a deadline, and xdotool.
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class XcbApp : public testing::Environment {
public:
    void SetUp() override {
        display_ = std::make_unique<XvfbDisplay>();
        if (!display_->isRunning()) return;
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "tovrelle-x11-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        app_.reset();
        display_.reset();
    }
    static const XvfbDisplay* display() { return display_.get(); }

private:
    static inline std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<QApplication> app_;
};
inline testing::Environment* const xcbApp = testing::AddGlobalTestEnvironment(new XcbApp);

// Runs the event loop until the condition holds; false when `milliseconds` pass first.
// A window manager starting, or managing a window, on a busy machine.
inline constexpr qint64 windowManagerDeadline = 20'000;

inline bool waitUntil(const std::function<bool()>& condition, qint64 milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline bool xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}
