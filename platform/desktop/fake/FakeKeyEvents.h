#pragma once

#include "platform/desktop/KeyEvents.h"

#include <set>
#include <utility>
#include <vector>

namespace platform {

// A `KeyEvents` for tests: records the events posted, plays the user holding modifier keys,
// and makes chosen events fail.
//
//     auto keys = std::make_shared<platform::FakeKeyEvents>();
//     platform::KeyEvents::setShared(keys);
//     keys->holdModifierKeys({platform::keycode::alt});   // still held from the hot key
//     keys->failKeyEvent(platform::keycode::v, /*keyDown*/ true);
//     ...code under test pastes...
//     EXPECT_EQ(keys->events(), (std::vector<platform::FakeKeyEvents::Event>{...}));
//
// As on a real display, the modifier keys down are the user's and those pressed through
// posted events alike, and a key-up of a held modifier lets go of it.
class FakeKeyEvents final : public KeyEvents {
public:
    struct Event {
        std::uint16_t keyCode = 0;
        bool keyDown = false;
        bool operator==(const Event&) const = default;
    };

    // The user holds these modifier keys down (replacing what was held before).
    void holdModifierKeys(std::vector<std::uint16_t> keys) { held_ = std::move(keys); }
    // Every later post of this event fails with `postFailed` and isn't recorded.
    void failKeyEvent(std::uint16_t keyCode, bool keyDown) { failing_.insert({keyCode, keyDown}); }
    // Plays a desktop without synthetic input: canPostKeyEvents() is false and every post
    // fails with `unavailable`.
    void setCanPostKeyEvents(bool can) { canPost_ = can; }
    // Plays another program holding the keyboard: key-downs fail with `notDelivered`.
    void setKeyboardGrabbedElsewhere(bool grabbed) { grabbedElsewhere_ = grabbed; }

    // The events posted so far, in order.
    const std::vector<Event>& events() const { return events_; }
    void clearEvents() {
        events_.clear();
        exchanges_.clear();
    }
    // The keys down now through posted events (not the user's), in the order they went down.
    std::vector<std::uint16_t> keysDown() const;
    // Each time the caller waited for an answer of the desktop (a round trip to the X
    // server), as the count of events posted before it. As on X11: outside a hold,
    // heldModifierKeys() and each key-down wait; a hold asks its answers once, when the first
    // of them is needed; flush() waits when events went out unchecked since the last one.
    const std::vector<std::size_t>& exchanges() const { return exchanges_; }

    bool canPostKeyEvents() override { return canPost_; }
    bool postKeyEvent(std::uint16_t keyCode, bool keyDown, ErrorInfo* error) override;
    std::vector<std::uint16_t> heldModifierKeys() override;
    void holdOtherInput(bool hold) override;
    bool flush(ErrorInfo* error) override;

private:
    // A wait for the answers that the hold asked for as it began, or for one of its own.
    void exchange();

    bool canPost_ = true;
    bool holding_ = false;
    bool holdAnswered_ = false;
    bool unchecked_ = false;
    std::vector<std::size_t> exchanges_;
    bool grabbedElsewhere_ = false;
    std::vector<Event> events_;
    std::vector<std::uint16_t> held_;
    std::set<std::pair<std::uint16_t, bool>> failing_;
};

} // namespace platform
