/*
 * Checks OV::Error and its prefixed clones: message and code, and the ERROR TRACE line with a
 * stack that is written only while LogCapture turns error logging on. It also checks that a clone
 * keeps the original's dynamic type and fields. LogCapture collects the logged lines so each test
 * can count and match them.
 */
#include "foundation/runtime/Error.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(Error, CodeOnlyErrorHasEmptyMessageAndTracesNoMessage) {
    LogCapture capture(/*logErrors=*/true);
    OV::Error error(42);
    EXPECT_EQ(error.message(), "");
    EXPECT_EQ(error.code(), 42);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // With no message the trace shows "(no message)". Only the head is matched, because the stack
    // frames vary.
    EXPECT_TRUE(startsWith(lines[0], "ERROR TRACE: (no message) code=42\nSTACK:\n")) << lines[0];
}

TEST(Error, TraceIsWrittenOnlyWhenLogErrorIsOn) {
    {
        LogCapture capture(/*logErrors=*/false);
        OV::Error error("Can't open 'x': y", 0);
        EXPECT_TRUE(capture.lines().empty());
    }
    LogCapture capture(/*logErrors=*/true);
    OV::Error error("Can't open 'x': y", 0);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = "ERROR TRACE: Can't open 'x': y code=0\nSTACK:\n";
    EXPECT_TRUE(startsWith(lines[0], head));
    // The line must run past the head, so the stack part is not empty.
    EXPECT_GT(lines[0].size(), head.size() + 1) << "the stack has frames";
}

TEST(Error, PrefixedCloneTracesAgainWithTheMessageBeforeThePrefix) {
    OV::Error original("Can't read 'a': gone", 7);
    // The capture starts after the original is made, so the single expected line comes from the
    // clone.
    LogCapture capture(/*logErrors=*/true);
    auto copy = OV::Error::cloneWithPrefix(original, "Can't sync: ");
    EXPECT_EQ(copy->message(), "Can't sync: Can't read 'a': gone");
    EXPECT_EQ(copy->code(), 7);
    EXPECT_EQ(original.message(), "Can't read 'a': gone");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The clone's trace shows the message as it was before the new prefix.
    EXPECT_TRUE(startsWith(lines[0], "ERROR TRACE: Can't read 'a': gone code=7\n"));
}

TEST(Error, TwoPrefixesPutTheOuterContextFirst) {
    OV::Error error("disk full", 0);
    auto inner = OV::Error::cloneWithPrefix(error, "Can't save: ");
    // Each clone puts its prefix in front of the whole message so far, so the last prefix added
    // ends up first.
    auto outer = OV::Error::cloneWithPrefix(*inner, "Can't sync: ");
    EXPECT_EQ(outer->message(), "Can't sync: Can't save: disk full");
}

TEST(Error, NewClippingFormatErrorKeepsItsTypeAndFieldsThroughPrefixedClones) {
    LogCapture capture(/*logErrors=*/true);
    OV::NewClippingFormatError error(5, 3);
    EXPECT_EQ(error.message(), "");
    auto copy = OV::Error::cloneWithPrefix(error, "Can't read record: ");
    auto* typed = dynamic_cast<OV::NewClippingFormatError*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->found(), 5u);
    EXPECT_EQ(typed->supported(), 3u);
    // This error's own message is empty, so the clone's message is the prefix alone.
    EXPECT_EQ(typed->message(), "Can't read record: ");
    EXPECT_TRUE(capture.lines().empty()) << "this error words no message and writes no trace";
}

TEST(Error, IsCaughtAsAStandardException) {
    try {
        throw OV::Error("Can't do 'x': y", 0);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Can't do 'x': y");
    }
}

} // namespace
