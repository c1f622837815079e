#pragma once

// The focused window of another X client that pastes like an editor: on Control-V it asks
// the clipboard's owner for the text itself (a real conversion request, at once or late)
// and takes no further keys until the text came; Return types a line break. Asking twice,
// it plays a terminal that looks at the text before it pastes it: both requests stamped
// with the time of the Control-V, the second some time after the first answer came, and
// only the second answer goes into the document (a refused request brings "").
//
// The owner answers a request by putting the text on the probe's window and telling it so;
// the probe takes the text when it reads that answer, a moment later. So an owner that has
// answered knows the text was asked for (asked()), not that the probe has it (fetched()).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

inline constexpr std::uint8_t x11V = 55;
inline constexpr std::uint8_t x11Return = 36;

// Runs on its own thread.
class PastingProbe {
public:
    // `askAgainAfterSeconds` below 0: one request per paste.
    PastingProbe(const std::string& display, double fetchDelaySeconds,
                 double askAgainAfterSeconds = -1)
        : connection_(xcb_connect(display.c_str(), nullptr)),
          fetchDelay_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(fetchDelaySeconds))),
          asksTwice_(askAgainAfterSeconds >= 0),
          askAgainAfter_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(std::max(askAgainAfterSeconds, 0.0)))) {
        const std::uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(connection_, window_);
        clipboard_ = atom("CLIPBOARD");
        utf8_ = atom("UTF8_STRING");
        property_ = atom("PROBE_PASTE");
        takeFocus();
        thread_ = std::thread([this] { run(); });
    }
    ~PastingProbe() {
        stopping_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

    std::string document() {
        std::lock_guard lock(mutex_);
        return document_;
    }
    std::vector<std::string> fetched() {
        std::lock_guard lock(mutex_);
        return fetched_;
    }
    // How many times it asked the owner for the text; counted before the request is sent.
    std::size_t asked() const { return asked_.load(); }

private:
    // A window manager maps the window when it gets to the request, which may be later
    // than the map: the focus can only go to a viewable window, so this waits for that, sets
    // the focus and checks it took (up to a deadline; a test then sees its paste missing).
    void takeFocus() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, window_), nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
                std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
                    xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_),
                                              nullptr),
                    &std::free);
                if (focus && focus->focus == window_) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::uint32_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply->atom;
    }

    void run() {
        // 'v' for Control-V, '\n' for Return, with the key's time.
        std::deque<std::pair<char, xcb_timestamp_t>> input;
        bool converting = false;
        bool waiting = false; // to ask for the text of the Control-V first in `input`
        std::chrono::steady_clock::time_point requestAt{};
        // Asking twice: the time stamp of both requests, whether the first answer came, and
        // when to ask again.
        xcb_timestamp_t stamp = XCB_CURRENT_TIME;
        bool lookedAt = false;
        std::optional<std::chrono::steady_clock::time_point> askAgainAt;
        const auto ask = [&] {
            ++asked_;
            xcb_convert_selection(connection_, window_, clipboard_, utf8_, property_, stamp);
            xcb_flush(connection_);
        };
        while (!stopping_) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const std::uint8_t type = event->response_type & 0x7F;
                if (type == XCB_KEY_PRESS) {
                    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    if (key->detail == x11V && (key->state & XCB_MOD_MASK_CONTROL))
                        input.emplace_back('v', key->time);
                    else if (key->detail == x11Return)
                        input.emplace_back('\n', key->time);
                } else if (type == XCB_SELECTION_NOTIFY) {
                    const auto* answer = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                    const bool look = asksTwice_ && !lookedAt;
                    take(answer->property, !look);
                    if (look) {
                        lookedAt = true;
                        askAgainAt = std::chrono::steady_clock::now() + askAgainAfter_;
                    } else {
                        converting = false;
                    }
                }
                std::free(event);
            }
            if (askAgainAt && std::chrono::steady_clock::now() >= *askAgainAt) {
                askAgainAt.reset();
                ask();
            }
            while (!converting && !input.empty()) {
                if (input.front().first == '\n') {
                    std::lock_guard lock(mutex_);
                    document_ += '\n';
                    input.pop_front();
                    continue;
                }
                if (!waiting) requestAt = std::chrono::steady_clock::now() + fetchDelay_;
                waiting = true;
                if (std::chrono::steady_clock::now() < requestAt) break;
                waiting = false;
                stamp = asksTwice_ ? input.front().second : XCB_CURRENT_TIME;
                lookedAt = false;
                ask();
                converting = true;
                input.pop_front();
            }
            pollfd reader{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&reader, 1, 2);
        }
    }

    void take(std::uint32_t property, bool intoDocument) {
        std::string text;
        if (property != XCB_NONE) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 1, window_, property,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                       nullptr),
                &std::free);
            if (reply)
                text.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            std::size_t(xcb_get_property_value_length(reply.get())));
        }
        std::lock_guard lock(mutex_);
        fetched_.push_back(text);
        if (intoDocument) document_ += text;
    }

    xcb_connection_t* connection_;
    std::chrono::steady_clock::duration fetchDelay_;
    bool asksTwice_;
    std::chrono::steady_clock::duration askAgainAfter_;
    std::uint32_t window_ = 0;
    std::uint32_t clipboard_ = 0, utf8_ = 0, property_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::size_t> asked_ = 0;
    std::mutex mutex_;
    std::string document_;
    std::vector<std::string> fetched_;
    std::thread thread_;
};
