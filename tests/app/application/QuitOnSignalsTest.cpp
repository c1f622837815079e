// A stop signal (a logout, Ctrl+C, the terminal gone) is taken, not left to end the process:
// `quit` runs on this thread from the events, and the signal is kept as asked even when it
// came before any loop ran, as it does while the program starts. Once the watcher is gone,
// the signals do what they did before.
#include "app/application/QuitOnSignals.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs Qt's events until `done` holds; false when it didn't within the deadline.
bool processEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void (*handlerOf(int number))(int) {
    struct sigaction action = {};
    sigaction(number, nullptr, &action);
    return action.sa_handler;
}

TEST(QuitOnSignalsTest, EachStopSignalIsTakenOnTheMainThreadAndKeptAsAsked) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        int quits = 0;
        std::thread::id quitThread;
        {
            QuitOnSignals watcher([&] {
                ++quits;
                quitThread = std::this_thread::get_id();
            });
            EXPECT_FALSE(watcher.wasAsked());
            // Two signals before the events run: one quit, as the program ends once.
            ASSERT_EQ(raise(number), 0);
            ASSERT_EQ(raise(number), 0);
            EXPECT_EQ(quits, 0) << "not from the signal handler";
            EXPECT_TRUE(processEventsUntil([&] { return watcher.wasAsked(); }));
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(quitThread, std::this_thread::get_id());
        }
        EXPECT_EQ(handlerOf(number), SIG_DFL);
    }
}

TEST(QuitOnSignalsTest, ASignalFromAnotherThreadIsTakenToo) {
    int quits = 0;
    QuitOnSignals watcher([&] { ++quits; });
    std::thread([] { kill(getpid(), SIGTERM); }).join();
    EXPECT_TRUE(processEventsUntil([&] { return quits == 1; }));
    EXPECT_TRUE(watcher.wasAsked());
}

} // namespace
