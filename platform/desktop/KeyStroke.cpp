#include "platform/desktop/KeyStroke.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/KeyCodes.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// The modifier keys of modifier bits, in the order they go down.
std::vector<std::uint16_t> modifierKeysOf(std::uint32_t modifiers) {
    constexpr std::pair<std::uint32_t, std::uint16_t> order[] = {
        {modifier::primary, keycode::primary},
        {modifier::alt, keycode::alt},
        {modifier::super, keycode::super},
        {modifier::shift, keycode::shift},
    };
    std::vector<std::uint16_t> keys;
    for (const auto& [bit, key] : order)
        if (modifiers & bit) keys.push_back(key);
    return keys;
}

// Keeps the first failure of a series of steps that all run regardless.
struct FirstFailure {
    ErrorInfo* out;
    bool failed = false;

    void note(bool ok, const ErrorInfo& error) {
        if (ok || failed) return;
        failed = true;
        if (out) *out = error;
    }
};

} // namespace

KeyStroke::KeyStroke(std::shared_ptr<KeyEvents> events) : events_(std::move(events)) {}

KeyStroke::~KeyStroke() {
    releaseAll(nullptr);
    if (holds_ > 0) {
        holds_ = 0;
        events_->holdOtherInput(false);
        events_->flush(nullptr);
    }
}

void KeyStroke::holdOtherInput(bool hold) {
    if (hold) {
        if (holds_++ == 0) events_->holdOtherInput(true);
    } else if (holds_ > 0 && --holds_ == 0) {
        events_->holdOtherInput(false);
    }
}

void KeyStroke::noteUsersModifiers(const std::vector<std::uint16_t>& held) {
    for (std::uint16_t key : held)
        // Pressing caps lock again would lock it.
        if (key != keycode::capsLock &&
            std::find(keysDown_.begin(), keysDown_.end(), key) == keysDown_.end() &&
            std::find(usersModifiers_.begin(), usersModifiers_.end(), key) == usersModifiers_.end())
            usersModifiers_.push_back(key);
}

bool KeyStroke::releaseHeldModifiers(ErrorInfo* error) {
    FirstFailure result{error};
    const auto held = events_->heldModifierKeys();
    noteUsersModifiers(held);
    for (std::uint16_t key : held) {
        ErrorInfo failure;
        result.note(keyUp(key, &failure), failure);
    }
    ErrorInfo failure;
    if (!held.empty() && holds_ == 0) result.note(events_->flush(&failure), failure);
    return !result.failed;
}

// Within a hold nobody else's keys come between the stroke's release of the user's keys and
// this: they are down again as the user left them. (Where the stroke holds nothing, a key
// the user let go of meanwhile can't be told from one still held.)
bool KeyStroke::pressReleasedModifiersAgain(ErrorInfo* error) {
    if (usersModifiers_.empty()) return true;
    holdOtherInput(true);
    FirstFailure result{error};
    const auto held = events_->heldModifierKeys();
    for (std::uint16_t key : usersModifiers_)
        if (std::find(held.begin(), held.end(), key) == held.end()) {
            ErrorInfo failure;
            result.note(events_->postKeyEvent(key, true, &failure), failure);
        }
    usersModifiers_.clear();
    holdOtherInput(false);
    ErrorInfo failure;
    if (holds_ == 0) result.note(events_->flush(&failure), failure);
    return !result.failed;
}

bool KeyStroke::keyDown(std::uint16_t keyCode, ErrorInfo* error) {
    if (!events_->postKeyEvent(keyCode, true, error)) return false;
    if (std::find(keysDown_.begin(), keysDown_.end(), keyCode) == keysDown_.end())
        keysDown_.push_back(keyCode);
    return true;
}

bool KeyStroke::keyUp(std::uint16_t keyCode, ErrorInfo* error) {
    // Whether or not the key-up gets through, posting it again won't do better: the key no
    // longer counts as held by this stroke.
    std::erase(keysDown_, keyCode);
    return events_->postKeyEvent(keyCode, false, error);
}

bool KeyStroke::press(std::uint16_t keyCode, std::uint32_t modifiers, ErrorInfo* error) {
    // Nobody else's keys get between the check of the modifiers and the key; holding from
    // the start also lets the desktop answer what the stroke asks in one exchange.
    holdOtherInput(true);
    noteUsersModifiers(events_->heldModifierKeys());
    std::vector<std::uint16_t> pressed;
    bool ok = true;
    for (std::uint16_t key : modifierKeysOf(modifiers)) {
        ok = keyDown(key, error);
        if (!ok) break;
        pressed.push_back(key);
    }
    // Someone else (a script typing the hot key again, on the same synthetic keyboard) may
    // have pressed or let go of a modifier before the hold: Control-Alt-V would go to the
    // program's own hot key, a bare V would type a letter. Just before the key, the
    // modifiers are made the asked ones again.
    if (ok) {
        // The stroke's own modifiers: this call's and those pressed before it (literally).
        std::vector<std::uint16_t> wanted;
        for (std::uint16_t key : keysDown_)
            if (keycode::isModifierKey(key)) wanted.push_back(key);
        const auto held = events_->heldModifierKeys();
        for (std::uint16_t key : held)
            if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) keyUp(key, nullptr);
        for (std::uint16_t key : wanted)
            if (std::find(held.begin(), held.end(), key) == held.end())
                ok = keyDown(key, error) && ok;
    }
    if (ok) ok = keyDown(keyCode, error) && keyUp(keyCode, error);

    FirstFailure result{error, !ok};
    for (auto key = pressed.rbegin(); key != pressed.rend(); ++key) {
        ErrorInfo failure;
        result.note(keyUp(*key, &failure), failure);
    }
    // The user's keys down again, in the same hold, unless the stroke's own modifiers
    // (pressed before this call, literally) still are: they come up later. The key went
    // either way: should that fail, the user's keys stay up, as the user finds them after
    // letting go.
    if (std::none_of(keysDown_.begin(), keysDown_.end(), keycode::isModifierKey))
        pressReleasedModifiersAgain(nullptr);
    holdOtherInput(false);
    // Within a longer hold the events are checked after it.
    ErrorInfo failure;
    if (holds_ == 0) result.note(events_->flush(&failure), failure);
    return !result.failed;
}

bool KeyStroke::releaseAll(ErrorInfo* error) {
    FirstFailure result{error};
    const bool any = !keysDown_.empty();
    while (!keysDown_.empty()) {
        ErrorInfo failure;
        result.note(keyUp(keysDown_.back(), &failure), failure);
    }
    ErrorInfo failure;
    if (any && holds_ == 0) result.note(events_->flush(&failure), failure);
    return !result.failed;
}

} // namespace platform
