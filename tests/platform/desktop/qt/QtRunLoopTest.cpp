#include "platform/desktop/qt/QtRunLoop.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Counts the queued calls the Qt loop delivers to any object.
class QueuedCalls : public QObject {
public:
    QueuedCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
    int count = 0;
};

// Runs the Qt loop's events until the condition holds; false after `seconds`.
bool processUntil(const std::function<bool()>& condition, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Work posted in a burst, from the loop's thread or another, wakes the Qt loop once for the
// burst, and every piece runs, in order; work posted while a pass runs gets a pass of its
// own, and a timer still fires.
TEST(QtRunLoopTest, ABurstOfPostsWakesTheLoopOnceAndEveryPieceRuns) {
    auto loop = QtRunLoop::create();
    struct Case {
        const char* what;
        bool fromAnotherThread;
    };
    for (const Case each : {Case{"the loop's thread", false}, Case{"another thread", true}}) {
        SCOPED_TRACE(each.what);
        std::vector<int> ran;
        QueuedCalls calls;
        const auto postAll = [&] {
            for (int i = 0; i < 100; ++i)
                loop->post([&ran, i] { ran.push_back(i); });
        };
        if (each.fromAnotherThread)
            std::thread(postAll).join();
        else
            postAll();
        ASSERT_TRUE(processUntil([&] { return ran.size() == 100; }));
        EXPECT_EQ(calls.count, 1);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(ran[std::size_t(i)], i);
    }

    bool second = false;
    loop->post([&] { loop->post([&] { second = true; }); });
    EXPECT_TRUE(processUntil([&] { return second; }));

    std::atomic<bool> fired = false;
    loop->postAfter(0.02, [&] { fired = true; });
    EXPECT_TRUE(processUntil([&] { return fired.load(); }));
}

} // namespace
