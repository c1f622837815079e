#pragma once

// xclip as "another application" on a test display: it writes the CLIPBOARD selection
// (or another: "primary") under one target and stays its owner until someone takes it
// over, or reads a target of whoever owns it.
//
//     Xclip xclip(display.name());
//     xclip.write("text/html", platform::Data::fromString("<b>x</b>"));
//     std::optional<platform::Data> png = xclip.read("image/png");
#include "platform/base/Data.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class Xclip {
public:
    explicit Xclip(std::string display) : display_(std::move(display)) {}

    static bool isInstalled() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

    // Returns once xclip has read the data and gone to the background to serve it; it takes
    // the clipboard from there a moment later. So a write right after another may take it
    // first: wait until the first one's change is seen before the next write.
    bool write(const std::string& target, const platform::Data& data,
               const std::string& selection = "clipboard") const {
        return run({"-selection", selection, "-t", target, "-i"}, &data, nullptr);
    }

    // The process started by the last call: the one that connected to the display (a
    // writing xclip then serves from a child it forks).
    pid_t lastProcess() const { return lastProcess_; }

    // Nothing when the owner has no such target or xclip fails.
    std::optional<platform::Data> read(const std::string& target,
                                       const std::string& selection = "clipboard") const {
        std::vector<std::uint8_t> out;
        if (!run({"-selection", selection, "-t", target, "-o"}, nullptr, &out)) return std::nullopt;
        return platform::Data(std::move(out));
    }

private:
    bool run(const std::vector<std::string>& arguments, const platform::Data* input,
             std::vector<std::uint8_t>* output) const {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            // The background xclip that serves a write must not hold our pipe open.
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(output ? out[1] : devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            setenv("DISPLAY", display_.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>("xclip")};
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp("xclip", argv.data());
            _exit(127);
        }
        lastProcess_ = pid;
        close(in[0]);
        close(out[1]);
        signal(SIGPIPE, SIG_IGN);
        if (input) {
            std::size_t written = 0;
            while (written < input->size()) {
                const ssize_t n = ::write(in[1], input->bytes() + written, input->size() - written);
                if (n <= 0) break;
                written += std::size_t(n);
            }
        }
        close(in[1]);
        if (output) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            std::uint8_t buffer[65536];
            while (std::chrono::steady_clock::now() < deadline) {
                pollfd reader{out[0], POLLIN, 0};
                if (poll(&reader, 1, 1000) < 0) break;
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n == 0) break;
                if (n > 0) output->insert(output->end(), buffer, buffer + n);
            }
        }
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string display_;
    mutable pid_t lastProcess_ = 0;
};
