#pragma once

// A private X server (Xvfb) for one test fixture: started in the constructor, stopped in
// the destructor, with nothing on it but the root window. Tests that need a real X11
// display use it and skip when Xvfb isn't installed.
//
//     XvfbDisplay display;
//     if (!display.isRunning()) GTEST_SKIP() << display.problem();
//     xcb_connection_t* c = xcb_connect(display.name().c_str(), nullptr);
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class XvfbDisplay {
public:
    // `screen` is Xvfb's "<width>x<height>x<depth>".
    explicit XvfbDisplay(const std::string& screen = "640x480x24") {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            problem_ = "can't make a pipe";
            return;
        }
        // Xvfb picks a free display number itself and writes it to this descriptor once it
        // accepts connections. -noreset: by default the server resets when its last client
        // leaves, and refuses connections while it does, which a test that connects right
        // after a short-lived client (xdotool) would run into.
        const std::string fd = std::to_string(pipeEnds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            fcntl(pipeEnds[1], F_SETFD, 0);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        if (pid_ < 0) {
            close(pipeEnds[0]);
            problem_ = "can't start Xvfb";
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd reader{pipeEnds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&reader, 1, int(left.count())) <= 0) break;
            char c;
            if (read(pipeEnds[0], &c, 1) != 1) break;
            number += c;
        }
        close(pipeEnds[0]);
        if (number.empty() || number.back() != '\n') {
            problem_ = "Xvfb didn't start (is the xvfb package installed?)";
            stop();
            return;
        }
        number.pop_back();
        name_ = ":" + number;
    }

    ~XvfbDisplay() { stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool isRunning() const { return !name_.empty(); }
    // ":<number>", for xcb_connect or $DISPLAY.
    const std::string& name() const { return name_; }
    const std::string& problem() const { return problem_; }

private:
    // Asks Xvfb to end, and ends it if it hasn't within a few seconds: a SIGTERM that lands
    // just as the server goes to sleep may be noticed only when its long wait times out.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string problem_;
};
