/*
 * Checks three things about logMessage and logSyncTrace. logMessage formats printf-style, and each
 * call's line is written before it returns and stays whole when two threads log at once.
 * logSyncTrace writes only while the sync log switch is on.
 */
#include "foundation/runtime/Log.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

TEST(Log, TextsAndNumbersAreFormatted) {
    LogCapture capture;
    OV::logMessage("Local site ID: %s, site count: %lld, %d%% done", "A1B2", 12LL, 50);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Local site ID: A1B2, site count: 12, 50% done");
}

TEST(Log, LineIsOutWhenTheCallReturns) {
    LogCapture capture;
    OV::logMessage("[%ld] Integration starts", 3L);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(Log, ConcurrentCallersWriteWholeLines) {
    LogCapture capture;
    constexpr int perThread = 200;
    auto writer = [](char tag) {
        for (int i = 0; i < perThread; ++i)
            OV::logMessage("%c-%04d-%s", tag, i, "payload");
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();

    auto lines = capture.lines();
    // 400 lines, plus a set that finds each expected text exactly once, show that no line was
    // split or merged with another.
    ASSERT_EQ(lines.size(), 2u * perThread);
    std::set<std::string> seen(lines.begin(), lines.end());
    for (char tag : {'a', 'b'})
        for (int i = 0; i < perThread; ++i) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%c-%04d-payload", tag, i);
            EXPECT_EQ(seen.count(expected), 1u) << expected;
        }
}

TEST(Log, TheSyncTraceIsWrittenOnlyWhileSwitchedOn) {
    LogCapture capture;
    // The switch starts off, and the test sets it back off so later tests see the same default.
    EXPECT_FALSE(OV::isSyncLogEnabled());
    OV::logSyncTrace("[%d] hidden", 1);
    OV::setSyncLogEnabled(true);
    OV::logSyncTrace("[%d] shown", 2);
    OV::setSyncLogEnabled(false);
    OV::logSyncTrace("[%d] hidden", 3);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[2] shown"});
}

} // namespace
