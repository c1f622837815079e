#pragma once

// Collects the system-log lines written while it lives, from any thread, instead of sending
// them to standard error.

#include "platform/base/SystemLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        platform::setSystemLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // Also gives the program fresh settings in memory whose "LogError" switch (the error
    // trace) is `logErrors`; fresh settings again when it goes.
    explicit LogCapture(bool logErrors) : LogCapture() {
        defaults_ = platform::UserDefaults::inMemory();
        if (logErrors) defaults_->set("LogError", platform::Value(true));
        platform::UserDefaults::setStandard(defaults_);
    }
    ~LogCapture() {
        platform::setSystemLogSink(nullptr);
        if (defaults_) platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
