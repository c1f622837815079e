/*
 * Tests a watcher that runs a callback on a given run loop when the read end of a pipe is readable
 * or has hung up. The fixture makes a non-blocking, close-on-exec pipe and closes whichever ends
 * are still open. Each test writes to or closes the write end, then drives the shared
 * ManualRunLoop until a counter shows the callback ran.
 */
#include "platform/base/FileDescriptorWatcher.h"

#include "platform/base/ManualRunLoop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using platform::FileDescriptorWatcher;
using platform::ManualRunLoop;
using platform::RunLoop;

class FileDescriptorWatcherTest : public testing::Test {
protected:
    // Non-blocking, so a read on an empty pipe returns -1 instead of stalling the test.
    FileDescriptorWatcherTest() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
    ~FileDescriptorWatcherTest() override {
        if (fds_[0] >= 0) close(fds_[0]);
        // A test that closes an end itself sets it to -1, so it is not closed twice here.
        if (fds_[1] >= 0) close(fds_[1]);
    }

    void send(char byte) { ASSERT_EQ(write(fds_[1], &byte, 1), 1); }
    // Reads what is in the pipe; the number of bytes, 0 at end of file.
    int drain() {
        char buffer[64];
        const auto n = read(fds_[0], buffer, sizeof buffer);
        return n < 0 ? -1 : static_cast<int>(n);
    }

    std::shared_ptr<ManualRunLoop> loop_ = std::make_shared<ManualRunLoop>();
    int fds_[2] = {-1, -1};
};

TEST_F(FileDescriptorWatcherTest, RunsTheCallbackOnTheLoopOncePerReadiness) {
    int calls = 0;
    bool onLoop = true;
    FileDescriptorWatcher watcher(*loop_, fds_[0], [&] {
        onLoop = onLoop && RunLoop::current() == loop_.get();
        drain();
        ++calls;
    });
    send('a');
    ASSERT_TRUE(loop_->runUntil([&] { return calls == 1; }));
    send('b');
    ASSERT_TRUE(loop_->runUntil([&] { return calls == 2; }));
    EXPECT_TRUE(onLoop);
    // Nothing to read: nothing is posted.
    loop_->runPending();
    EXPECT_EQ(calls, 2);
}

TEST_F(FileDescriptorWatcherTest, AHangUpRunsTheCallbackOnceMoreAndStops) {
    int calls = 0;
    int lastRead = -2;
    FileDescriptorWatcher watcher(*loop_, fds_[0], [&] {
        lastRead = drain();
        ++calls;
    });
    // Closing the only write end makes the read end report end of file, which drain returns as 0.
    close(fds_[1]);
    fds_[1] = -1;
    ASSERT_TRUE(loop_->runUntil([&] { return calls == 1; }));
    EXPECT_EQ(lastRead, 0);
    loop_->runPending();
    EXPECT_EQ(calls, 1);
}

TEST_F(FileDescriptorWatcherTest, MayBeDestroyedFromItsOwnCallback) {
    std::unique_ptr<FileDescriptorWatcher> watcher;
    int calls = 0;
    watcher = std::make_unique<FileDescriptorWatcher>(*loop_, fds_[0], [&] {
        ++calls;
        watcher.reset();
    });
    send('a');
    // The condition tests the pointer itself, because the callback counts and destroys the watcher
    // in the same run.
    ASSERT_TRUE(loop_->runUntil([&] { return watcher == nullptr; }));
    EXPECT_EQ(calls, 1);
}

} // namespace
