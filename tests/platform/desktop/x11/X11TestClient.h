#pragma once

// What tests on a private X display (XvfbDisplay.h) use to play the rest of the desktop:
// run() starts a program on the display (xdotool as the user at the keyboard, setxkbmap),
// OtherClient is another program's connection (a grab holder, the window manager, or a
// probe window that logs the keys it gets). Waits have a deadline of `kX11Timeout` seconds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

inline constexpr double kX11Timeout = 5;

// Runs a program on the display, its output dropped, and waits for it to end; true when it
// exited with 0.
inline bool run(const std::string& display, std::vector<const char*> arguments) {
    std::vector<char*> argv;
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A client of its own on the display: the other program that holds a grab, the window
// manager, or the probe window that logs the keys it receives.
class OtherClient {
public:
    struct Key {
        std::uint8_t x11Code;
        std::uint16_t state;
        bool press;
    };

    explicit OtherClient(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }

    xcb_connection_t* xcb() { return connection_; }
    std::uint32_t root() const { return root_; }

    // A mapped top-level window that logs key presses and releases.
    std::uint32_t makeProbeWindow() {
        const std::uint32_t window = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(connection_, window);
        sync();
        return window;
    }

    std::uint32_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply->atom;
    }

    // Grabs the key with each of the modifier masks; true when the server granted them all.
    bool grab(std::uint8_t key, std::initializer_list<std::uint16_t> masks) {
        bool granted = true;
        for (std::uint16_t mask : masks) {
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_grab_key_checked(connection_, 1, root_, mask, key,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            granted = granted && !error;
            std::free(error);
        }
        return granted;
    }

    // Grabs the whole keyboard, as a program with a menu open does; true when granted.
    bool grabKeyboard() {
        std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        return grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    }
    // Lets go of it, before any request another client sends next.
    void ungrabKeyboard() {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        sync();
    }

    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    std::uint32_t focus() {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr),
            &std::free);
        return reply->focus;
    }

    // Reads events until `done` holds or the deadline passes; keys go to keys(), other
    // events to `other`.
    bool readUntil(const std::function<bool()>& done,
                   const std::function<void(const xcb_generic_event_t&)>& other = {}) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int(kX11Timeout * 1000));
        while (!done()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const std::uint8_t type = event->response_type & 0x7F;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    keys_.push_back({key->detail, key->state, type == XCB_KEY_PRESS});
                } else if (other) {
                    other(*event);
                }
                std::free(event);
            }
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd reader{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&reader, 1, int(left.count()));
        }
        return true;
    }

    const std::vector<Key>& keys() const { return keys_; }

private:
    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::vector<Key> keys_;
};
