/*
 * Starts programs through a PATH lookup, fork and execve, with an optional umask applied only in
 * the child. The argument strings are copied into a NUL-terminated argv before the fork, so the
 * child allocates nothing. A close-on-exec pipe carries the child's errno back when exec fails; a
 * successful exec closes it, and the parent's read then sees end of file. The umask set by
 * setChildUmask is stored atomically and read once per start.
 */
#include "platform/base/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// -1 while unset.
std::atomic<int> childMask{-1};

// The executable `name` stands for: itself when it holds a '/', else the first match in
// PATH; empty when there is none.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end - start);
        // An empty PATH entry, as in "a::b" or a leading ':', stands for the current folder.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

} // namespace

void setChildUmask(mode_t mask) {
    childMask = int(mask & 0777);
}

pid_t startChildProcess(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        errno = EINVAL;
        return -1;
    }
    const std::string program = resolveProgram(arguments[0]);
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Loaded before the fork, so the child only tests a plain int.
    const int mask = childMask;
    // The child reports a failed exec through the pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int failure = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = failure;
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the parent has other threads.
        ::close(report[0]);
        if (mask >= 0) ::umask(mode_t(mask));
        ::execve(program.c_str(), argv.data(), environ);
        const int failure = errno;
        // The result is ignored because the child exits either way; a short or failed write reads
        // as a successful start in the parent.
        [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A full int means exec failed: the child is reaped here, since the caller never gets its pid,
    // and its errno becomes ours.
    if (got == ssize_t(sizeof failure)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = failure;
        return -1;
    }
    return pid;
}

} // namespace platform
