/*
 * Writes log lines either to a sink installed with setSystemLogSink or to standard error with a
 * time, process name and ids prefix. systemLog checks for a sink under sinkMutex; when one is set,
 * it hands the sink the bare line and stops. Otherwise it builds the prefix and writes the line
 * with writeAll outside the lock.
 */
#include "platform/base/SystemLog.h"

#include "platform/base/LocalTime.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {
namespace {

// These are never destroyed: a background thread may still log while the process exits,
// after the statics' destructors have run.
std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<void(std::string_view)>& sink() {
    static auto* current = new std::function<void(std::string_view)>;
    return *current;
}

std::string prefix() {
    timeval now{};
    gettimeofday(&now, nullptr);
    const std::tm local = localTime(now.tv_sec);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char head[128];
    // Microseconds become milliseconds: 123456 is shown as ".123".
    std::snprintf(head, sizeof head, "%s.%03ld ", stamp, static_cast<long>(now.tv_usec / 1000));
    return std::string(head) + processName() + "[" + std::to_string(getpid()) + ":" +
           std::to_string(static_cast<long>(syscall(SYS_gettid))) + "] ";
}

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text, so the loop goes on from where it stopped and
        // retries after EINTR.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // Nowhere left to report a failing standard error.
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

const std::string& processName() {
    // Never destroyed, as the sink above.
    static const std::string& name = *new std::string([] {
        char path[4096];
        // readlink adds no terminating null, so only n bytes are used; the name is the part after
        // the last slash.
        ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return std::string("tovrelle");
        std::string full(path, static_cast<size_t>(n));
        auto slash = full.rfind('/');
        return slash == std::string::npos ? full : full.substr(slash + 1);
    }());
    return name;
}

void systemLog(std::string_view line) {
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            // The sink runs with the mutex held, so a sink that logs through systemLog would block
            // on this same mutex.
            sink()(line);
            return;
        }
    }
    std::string text = prefix();
    text.append(line);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    writeAll(STDERR_FILENO, text);
}

void systemLogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first call only measures the length. It uses a copy because a va_list can be used only
    // once.
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    // The size + 1 leaves room for the terminating null that vsnprintf writes. A negative size (a
    // formatting error) logs an empty line.
    if (size > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    systemLog(line);
}

void setSystemLogSink(std::function<void(std::string_view)> newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

} // namespace platform
