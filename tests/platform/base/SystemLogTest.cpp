#include "platform/base/SystemLog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SystemLog, SinkReceivesFormattedLines) {
    std::vector<std::string> lines;
    platform::setSystemLogSink([&](std::string_view line) { lines.emplace_back(line); });
    platform::systemLogFormat("Can't open '%s': %d", "a b", 7);
    platform::setSystemLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Can't open 'a b': 7");
}

TEST(SystemLog, ProcessNameIsTheProgramFile) {
    EXPECT_EQ(platform::processName(), "tovrelle_platform_base_tests");
}

} // namespace
