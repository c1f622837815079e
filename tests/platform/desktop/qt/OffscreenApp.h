#pragma once

// Gives a test binary one QApplication on Qt's offscreen platform for the whole run: no
// display is needed, and windows still get geometry, focus and modality. Include it in any
// test file of a binary whose tests make widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class OffscreenApp : public testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps per-session files there; inside the test's own home like everything else.
        const std::filesystem::path runtime = std::filesystem::path(getenv("HOME")) / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        static int argc = 1;
        static char name[] = "tovrelle-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        // The offscreen platform warns about every window feature it lacks (raising,
        // keyboard grabs); the tests don't depend on them.
        previousHandler_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (!message.startsWith("This plugin does not support"))
                    previousHandler_(type, context, message);
            });
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler_);
        app_.reset();
    }

private:
    static inline QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<QApplication> app_;
};

// A binary whose tests run on a real display makes its own QApplication (one per process):
// it defines TOVRELLE_TESTS_ON_A_DISPLAY, and its tests still use the helpers below.
#ifndef TOVRELLE_TESTS_ON_A_DISPLAY
inline testing::Environment* const offscreenApp =
    testing::AddGlobalTestEnvironment(new OffscreenApp);
#endif

// Runs `answer` on the modal message box as soon as the caller's modal loop has started
// (call it just before the code that runs the box). Whatever `answer` does or fails to do,
// the box is then closed, so a failing test can't hang in the modal loop.
inline void whenMessageBoxRuns(std::function<void(QMessageBox&)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!box && window->isVisible()) box = qobject_cast<QMessageBox*>(window);
        if (!box) {
            ADD_FAILURE() << "no modal message box is up";
            return;
        }
        answer(*box);
        if (box->isVisible()) {
            ADD_FAILURE() << "the message box is still up";
            box->done(0);
        }
    });
}

// The box's button with that title, or nullptr.
inline QAbstractButton* buttonTitled(const QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title) return button;
    return nullptr;
}

// Qt takes the modifiers held from the last key event it delivered, also from one a test
// sent: after a test's Ctrl+Alt+C, Qt goes on thinking Ctrl and Alt are down (and a table's
// click then toggles instead of selecting). A test that sends key events with modifiers ends
// with this: a key event without any, to a widget of its own.
inline void releaseHeldModifiers() {
    QWidget nobody;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
    QApplication::sendEvent(&nobody, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
    QApplication::sendEvent(&nobody, &release);
}

// Deletes what deleteLater() left for the event loop.
inline void deletePostponed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
