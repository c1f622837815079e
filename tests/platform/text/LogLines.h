#pragma once

#include "platform/base/SystemLog.h"

#include <string>
#include <string_view>
#include <vector>

// Collects the system-log lines written while it lives, instead of sending them to
// standard error.
class LogLines {
public:
    LogLines() {
        platform::setSystemLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogLines() { platform::setSystemLogSink(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines;
};
