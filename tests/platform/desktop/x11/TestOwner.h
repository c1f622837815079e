#pragma once

// A clipboard owner of the tests' own on a private display: it offers the targets it is
// given and answers each as told, however slowly or wrongly: late, never, in increments
// that trickle or stop halfway, or in more increments than it announced; destroying it
// mid-transfer is an owner that died. It answers one request after the
// other, as a toolkit's event loop does. Its answer to TARGETS may be any value instead of
// its list (a hostile owner's).
//
//     TestOwner owner(display, {{"UTF8_STRING", "pw"}, {"x-kde-passwordManagerHint", "secret",
//                                                        TestOwner::late(1.5)}});
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

struct TestOwnerAnswer {
    // Seconds before the answer (TARGETS included).
    double delay = 0;
    bool never = false;
    // Sent in increments of this many bytes (0: at once), one every `interval` seconds.
    std::size_t increment = 0;
    double interval = 0;
    // The size the increments announce (the data's when not given).
    std::optional<std::uint32_t> announced = std::nullopt;
    // Once this many bytes of increments went, no more come.
    std::optional<std::size_t> stallAfter = std::nullopt;
};

class TestOwner {
public:
    using Answer = TestOwnerAnswer;
    static Answer late(double seconds) {
        return {seconds, false, 0, 0, std::nullopt, std::nullopt};
    }
    static Answer never() { return {0, true, 0, 0, std::nullopt, std::nullopt}; }
    static Answer increments(std::size_t bytes, double interval,
                             std::optional<std::uint32_t> announced = std::nullopt) {
        return {0, false, bytes, interval, announced, std::nullopt};
    }
    // Increments that stop after `sent` bytes, the transfer left unfinished.
    static Answer stalling(std::size_t bytes, std::size_t sent) {
        return {0, false, bytes, 0, std::nullopt, sent};
    }
    struct Target {
        std::string name;
        std::string data;
        Answer answer = {};
    };
    // A property value: its type's name, format (8, 16 or 32) and bytes.
    struct Value {
        std::string type;
        std::uint8_t format;
        std::string bytes;
    };

    TestOwner(const std::string& display, std::vector<Target> targets, Answer targetsAnswer = {},
              std::optional<Value> targetsValue = std::nullopt)
        : targets_(std::move(targets)), targetsAnswer_(targetsAnswer),
          targetsValue_(std::move(targetsValue)) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        // Large values go in one request (BIG-REQUESTS).
        xcb_get_maximum_request_length(connection_);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        targetsAtom_ = atom("TARGETS");
        incr_ = atom("INCR");
        // Asked all at once, answered in one round trip.
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const auto& target : targets_)
            cookies.push_back(xcb_intern_atom(connection_, 0, std::uint16_t(target.name.size()),
                                              target.name.c_str()));
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            auto* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
            atoms_[reply->atom] = &targets_[i];
            free(reply);
        }
        if (targetsValue_) targetsValueType_ = atom(targetsValue_->type.c_str());
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestOwner() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }
    TestOwner(const TestOwner&) = delete;
    TestOwner& operator=(const TestOwner&) = delete;

    // How many requests came, and for which targets (TARGETS included), in order.
    int requests() const { return requests_; }
    bool wasAskedFor(const std::string& name) const {
        std::lock_guard lock(askedMutex_);
        return std::find(asked_.begin(), asked_.end(), name) != asked_.end();
    }
    // Bytes of increments the owner could put down so far.
    std::size_t incrementBytesSent() const { return sent_; }
    // Takes the clipboard again with the same window and contents, as an editor beside
    // another clipboard tool does.
    void retake() {
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    // Whether its window owns the clipboard (asked of the server).
    bool owns() {
        auto* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
        const bool owning = reply && reply->owner == window_;
        free(reply);
        return owning;
    }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        const Target* target;
        std::size_t sent = 0;
        bool finished = false;
    };

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply->atom;
        free(reply);
        return atom;
    }

    // Waits that long unless the owner is told to stop; false when it is.
    bool pause(double seconds) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (stop_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !stop_;
    }

    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const std::uint8_t kind = event->response_type & 0x7F;
            if (kind == XCB_SELECTION_REQUEST) {
                ++requests_;
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            } else if (kind == XCB_PROPERTY_NOTIFY) {
                const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (change.state == XCB_PROPERTY_DELETE) sendIncrement(change);
            }
            free(event);
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        const bool targets = request.target == targetsAtom_;
        const auto found = atoms_.find(request.target);
        {
            std::lock_guard lock(askedMutex_);
            asked_.push_back(targets                 ? "TARGETS"
                             : found == atoms_.end() ? "?"
                                                     : found->second->name);
        }
        const Answer how = targets                 ? targetsAnswer_
                           : found == atoms_.end() ? Answer()
                                                   : found->second->answer;
        if (how.never || !pause(how.delay)) return;
        xcb_atom_t property = request.property;
        if (targets && targetsValue_) {
            const auto& value = *targetsValue_;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                targetsValueType_, value.format,
                                std::uint32_t(value.bytes.size() / (value.format / 8)),
                                value.bytes.data());
        } else if (targets) {
            std::vector<xcb_atom_t> offered = {targetsAtom_};
            for (const auto& [atom, target] : atoms_)
                offered.push_back(atom);
            // In the order given, as toolkits list them.
            std::sort(offered.begin() + 1, offered.end(),
                      [&](xcb_atom_t a, xcb_atom_t b) { return atoms_.at(a) < atoms_.at(b); });
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, std::uint32_t(offered.size()), offered.data());
        } else if (found == atoms_.end()) {
            property = XCB_NONE;
        } else if (how.increment == 0) {
            const auto& data = found->second->data;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, std::uint32_t(data.size()), data.data());
        } else {
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &mask);
            const std::uint32_t size =
                how.announced.value_or(std::uint32_t(found->second->data.size()));
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                incr_, 32, 1, &size);
            transfers_.push_back({request.requestor, property, request.target, found->second});
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        notify.time = request.time;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    // The requestor took the last increment (or the announcement): the next one.
    void sendIncrement(const xcb_property_notify_event_t& change) {
        for (auto& transfer : transfers_) {
            if (transfer.finished || transfer.requestor != change.window ||
                transfer.property != change.atom)
                continue;
            const Answer& how = transfer.target->answer;
            if (how.stallAfter && transfer.sent >= *how.stallAfter) return;
            if (!pause(how.interval)) return;
            const std::string& data = transfer.target->data;
            const std::size_t length = std::min(how.increment, data.size() - transfer.sent);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor,
                                transfer.property, transfer.type, 8, std::uint32_t(length),
                                data.data() + transfer.sent);
            xcb_flush(connection_);
            transfer.sent += length;
            sent_ += length;
            transfer.finished = length == 0;
            return;
        }
    }

    std::vector<Target> targets_;
    Answer targetsAnswer_;
    std::optional<Value> targetsValue_;
    xcb_atom_t targetsValueType_ = XCB_NONE;
    std::map<xcb_atom_t, const Target*> atoms_;
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t clipboard_, targetsAtom_, incr_;
    std::vector<Transfer> transfers_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> requests_ = 0;
    std::atomic<std::size_t> sent_ = 0;
    mutable std::mutex askedMutex_;
    std::vector<std::string> asked_;
    std::thread thread_;
};
