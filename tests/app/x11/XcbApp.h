#pragma once

// What the x11 tests of the interface share: one private Xvfb and one QApplication on it for
// the whole binary (Qt's platform is chosen once), waiting on the event loop with a
// deadline, and xdotool as the user at the keyboard and mouse.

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

// The environment (registered in XcbApp.cpp).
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

// Runs the event loop until the condition holds; false when 5 seconds pass first.
inline bool waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline bool xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}
