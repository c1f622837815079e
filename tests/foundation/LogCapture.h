#pragma once

// Collects the lines written to the system log while it lives, and gives the error trace
// an in-memory "LogError" switch.
#include "platform/base/SystemLog.h"
#include "platform/base/UserDefaults.h"

#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    explicit LogCapture(bool logErrors = false) {
        defaults_ = platform::UserDefaults::inMemory();
        if (logErrors) defaults_->set("LogError", platform::Value(true));
        platform::UserDefaults::setStandard(defaults_);
        platform::setSystemLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() {
        platform::setSystemLogSink(nullptr);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
