#include "foundation/runtime/ProcessInfoExtras.h"

#include "tests/platform/base/Signal.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The work starts on the calling thread before the call returns, and may finish later on
// another thread.
TEST(ProcessInfoExtras, WorkRunsAtOnceAndMayFinishElsewhere) {
    platform::testsupport::Signal signal;
    bool finished = false;
    std::thread::id startedOn;
    std::thread worker;
    OV::runAndContinueInBackground([&](std::function<void()> done) {
        startedOn = std::this_thread::get_id();
        worker = std::thread([&, done] {
            done();
            signal.update([&] { finished = true; });
        });
    });
    EXPECT_EQ(startedOn, std::this_thread::get_id());
    EXPECT_TRUE(signal.waitFor([&] { return finished; }));
    worker.join();
}

} // namespace
