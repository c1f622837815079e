/*
 * Starts programs for whole-program tests and makes sure they are stopped, reads the standard
 * output of shell commands, and polls a condition until it holds or a deadline passes. A
 * ChildProcess runs its program with the test's own environment plus the given changes. It records
 * how the program ended the first time it is reaped, and its other calls report from that record.
 * waitUntil and ChildProcess::waitFor both poll on the steady clock, so a change of the wall clock
 * doesn't move their deadlines.
 */
#pragma once

// What the whole-program tests share: programs started with a changed environment and
// stopped at the end, shell commands' output, and waits for a condition with a deadline.

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The constructor reads the parent's environment through this variable.
extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

// The shell's `command -v` exits with 0 only when it finds the program, so the result is true just
// for programs the shell can run by that name.
inline bool isInstalled(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A program started by the test, with the environment changed as given; stopped at the end.
class ChildProcess {
public:
    // Copies the current environment into a map, where each change replaces a variable of the same
    // name. The map is then turned into "KEY=VALUE" strings, one per name in sorted order. envp
    // and argv point into the local vectors `pairs` and `args`, which outlive the spawn call. The
    // child's standard output goes to /dev/null and its standard error is inherited. If the spawn
    // fails, pid_ stays -1 and isStarted() is false.
    ChildProcess(const std::vector<std::string>& arguments, const Environment& changes) {
        Environment environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [key, value] : changes)
            environment[key] = value;
        std::vector<std::string> pairs;
        for (const auto& [key, value] : environment)
            pairs.push_back(key + "=" + value);
        std::vector<char*> envp, argv;
        for (auto& pair : pairs)
            envp.push_back(pair.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = arguments;
        for (auto& argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Runs only for a started child that hasn't been seen to end. It sends SIGTERM, gives the
    // child up to 10 seconds, then sends SIGKILL and waits without a limit, so the child is reaped
    // before the object goes.
    ~ChildProcess() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGTERM);
            waitFor(10);
            if (!exitStatus_) kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isStarted() const { return pid_ > 0; }
    pid_t processIdentifier() const { return pid_; }
    void signal(int number) {
        if (pid_ > 0 && !exitStatus_) kill(pid_, number);
    }
    // Polls with WNOHANG and keeps the status the first time the child is reaped. After that it
    // doesn't call waitpid again, because a reaped child's status can't be fetched a second time.
    bool isRunning() {
        if (pid_ <= 0 || exitStatus_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
        return !exitStatus_;
    }
    // How it ended, for a failure's message: "exited with 0", "ended by signal 11
    // (Segmentation fault), core dumped", "still running".
    std::string ending() const {
        if (!exitStatus_) return pid_ > 0 ? "still running" : "never started";
        const int status = *exitStatus_;
        if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
        if (!WIFSIGNALED(status)) return "ended with status " + std::to_string(status);
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")" + (WCOREDUMP(status) ? ", core dumped" : "");
    }
    // The exit status once it ended within the deadline.
    std::optional<int> waitFor(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (isRunning() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!exitStatus_ || !WIFEXITED(*exitStatus_)) return std::nullopt;
        return WEXITSTATUS(*exitStatus_);
    }

private:
    // -1 means the spawn failed or wasn't tried, and exitStatus_ stays empty until the child is
    // reaped.
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

// The standard output of a shell command.
inline std::string output(const std::string& command) {
    // Stays empty when popen fails. The command's exit status is dropped with pclose, so callers
    // that need it print it themselves, as in "...; echo $?". Each fgets call reads at most 255
    // characters, and longer lines are joined across calls.
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe))
            text += buffer.data();
        pclose(pipe);
    }
    return text;
}

// The condition is checked before any sleep, so one that already holds returns true at once.
// Otherwise it is checked every 20 ms, and false comes only after a failing check made past the
// deadline.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace e2e
