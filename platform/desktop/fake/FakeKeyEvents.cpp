/*
 * Records posted key events and models X11 round trips. exchange() appends to exchanges_ the
 * number of events posted so far each time the caller would wait for the server. During a
 * holdOtherInput hold, only the first wait is logged. Posts that go out unanswered set unchecked_,
 * and flush logs one more wait when it is set. Unavailable, grabbed and failing posts return
 * errors without recording the event.
 */
#include "platform/desktop/fake/FakeKeyEvents.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/KeyCodes.h"

#include <algorithm>
#include <string>

namespace platform {

bool FakeKeyEvents::postKeyEvent(std::uint16_t keyCode, bool keyDown, ErrorInfo* error) {
    if (!canPost_) {
        ErrorInfo::set(error, errorDomain, unavailable, "Key events can't be posted");
        return false;
    }
    // A key-down waits for the answer whether the keyboard is free.
    if (keyDown) exchange();
    // The wait is logged before this check, so a refused key-down still appears in exchanges_.
    if (keyDown && grabbedElsewhere_) {
        ErrorInfo::set(error, errorDomain, notDelivered, "Another program holds the keyboard");
        return false;
    }
    // Checked after the grab, so a key-down that is both grabbed and failing reports notDelivered.
    if (failing_.contains({keyCode, keyDown})) {
        ErrorInfo::set(error, errorDomain, postFailed,
                       "Key " + std::to_string(keyCode) + (keyDown ? " down" : " up") +
                           " wasn't posted");
        return false;
    }
    events_.push_back({keyCode, keyDown});
    // A key-up also lets go of the user's held modifier with that code.
    if (!keyDown) std::erase(held_, keyCode);
    // Key-downs outside a hold were already answered by exchange(), so only key-ups and posts
    // inside a hold are left for flush to confirm.
    if (!keyDown || holding_) unchecked_ = true;
    return true;
}

void FakeKeyEvents::exchange() {
    if (holding_) {
        // For example, a hold followed by two key-downs with no earlier events logs 0 once; the
        // second key-down adds nothing.
        if (!holdAnswered_) exchanges_.push_back(events_.size());
        holdAnswered_ = true;
        return;
    }
    exchanges_.push_back(events_.size());
}

void FakeKeyEvents::holdOtherInput(bool hold) {
    holding_ = hold;
    holdAnswered_ = false;
}

bool FakeKeyEvents::flush(ErrorInfo*) {
    if (unchecked_) exchanges_.push_back(events_.size());
    unchecked_ = false;
    return true;
}

std::vector<std::uint16_t> FakeKeyEvents::keysDown() const {
    std::vector<std::uint16_t> down;
    for (const Event& event : events_) {
        // Each event removes earlier occurrences of its key, and a down adds it back at the end,
        // so a key pressed twice is listed once.
        std::erase(down, event.keyCode);
        if (event.keyDown) down.push_back(event.keyCode);
    }
    return down;
}

std::vector<std::uint16_t> FakeKeyEvents::heldModifierKeys() {
    exchange();
    // The union of the user's keys and the modifiers down through posted events, sorted and
    // deduplicated.
    std::vector<std::uint16_t> held = held_;
    for (std::uint16_t key : keysDown())
        if (keycode::isModifierKey(key)) held.push_back(key);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

} // namespace platform
