/*
 * Drives one recording from key events: handleEvent screens the bare Escape, Backspace and Delete
 * cases against the two defaults switches, and monitorEvent folds key-down, key-up and
 * flags-changed events into one key code, the modifier flags pressed and the set of those released
 * so far. Every change to the key or the flags goes through setKeyCode or setModifierFlags, which
 * compare string() before and after, so the changed-string block runs only on a visible change. A
 * set monitor_ is what recording means throughout: startRecording fills it and stopRecording
 * empties it.
 */
#include "shortcuts/KeyboardShortcutRecorder.h"

#include "platform/base/UserDefaults.h"
#include "shortcuts/KeyboardEvents.h"
#include "shortcuts/KeyboardShortcut.h"

namespace {

constexpr std::uint16_t escapeKeyCode = 53;
// Backspace and Delete (the forward delete of PC keyboards): either one empties a field.
constexpr std::uint16_t backspaceKeyCode = 51;
constexpr std::uint16_t forwardDeleteKeyCode = 117;

} // namespace

KeyboardShortcutRecorder::KeyboardShortcutRecorder(
    std::shared_ptr<platform::UserDefaults> userDefaults)
    : userDefaults_(userDefaults ? std::move(userDefaults)
                                 : platform::UserDefaults::standardShared()) {
    clearRecording();
    // clearRecording marks the recording as updated, so this is reset: a recording that ends with
    // no key or modifier pressed reports nothing to store.
    updatedRecording_ = false;
}

// The token gives the keyboard back; the stop block is not run for a recorder that goes.
KeyboardShortcutRecorder::~KeyboardShortcutRecorder() = default;

std::string KeyboardShortcutRecorder::string() const {
    // With no key recorded yet, only the modifier names come out, which is what the field shows
    // while modifiers alone are held.
    std::string text = KeyboardShortcut::stringForModifiers(modifierBits());
    if (keyCode_ != noKeyCode)
        text += KeyboardShortcut::stringForKeyCode(static_cast<std::uint16_t>(keyCode_));
    return text;
}

std::uint32_t KeyboardShortcutRecorder::modifierBits() const {
    return modifierBitsFromEventFlags(modifierFlags_);
}

void KeyboardShortcutRecorder::clearRecording() {
    setKeyCode(noKeyCode);
    setModifierFlags(0);
    keyCodeReleased_ = false;
    // Set without running the update block, so a cleared recording that then ends still counts as
    // changed and is stored as a removal.
    updatedRecording_ = true;
    modifierFlagsReleased_ = 0;
}

void KeyboardShortcutRecorder::startRecording() {
    if (monitor_) return;
    updatedRecording_ = false;
    // The token is emplaced even without an installer, so isRecording turns true and handleEvent
    // takes events either way.
    monitor_.emplace(installMonitor_ ? installMonitor_() : platform::ObserverToken());
}

void KeyboardShortcutRecorder::updateRecording() {
    if (onUpdate_) onUpdate_(*this);
    updatedRecording_ = true;
}

void KeyboardShortcutRecorder::stopRecording() {
    if (!monitor_) return;
    // The token goes before the block runs, so the block sees isRecording false; the block is
    // copied first, so replacing onStop_ from inside it cannot destroy the callable that is
    // running.
    monitor_.reset();
    if (auto onStop = onStop_) onStop(*this);
}

bool KeyboardShortcutRecorder::handleEvent(const Event& event) {
    if (!monitor_) return false;
    // Masked with eventModifiersMask, so a key pressed with only caps lock on still counts as
    // bare.
    const bool bare = (event.modifierFlags & KeyboardShortcut::eventModifiersMask) == 0;
    if (bare && event.keyCode == escapeKeyCode &&
        !userDefaults_->boolForKey(allowEscapeKeyShortcutKey)) {
        stopRecording();
        return false;
    }
    if (bare && (event.keyCode == backspaceKeyCode || event.keyCode == forwardDeleteKeyCode) &&
        !userDefaults_->boolForKey(allowDeleteKeyShortcutKey)) {
        // The removal is the whole recording: it ends here, so the next key is no
        // shortcut (Alt+F4 closes the window, as the user meant).
        clearRecording();
        updateRecording();
        stopRecording();
        return true;
    }
    monitorEvent(event);
    return true;
}

void KeyboardShortcutRecorder::monitorEvent(const Event& event) {
    switch (event.type) {
    case EventType::keyDown:
        keyCodeReleased_ = false;
        if (nextUpdateReplacesRecording_) clearRecording();
        // A repeat of the key already recorded changes nothing and runs no update; a different key
        // replaces the recorded one, since only one key is kept.
        if (event.keyCode == keyCode_) return;
        setKeyCode(event.keyCode);
        updateRecording();
        return;
    case EventType::keyUp:
        if (event.keyCode != keyCode_) return;
        keyCodeReleased_ = true;
        // Example, Command then K: Command up adds Command to the released flags but K is still
        // down; K up then finds released equal to held and stops.
        if (modifierFlagsReleased_ == modifierFlags_) stopRecording();
        return;
    case EventType::flagsChanged: {
        const std::uint64_t flag =
            eventFlagOfModifierKeyCode(event.keyCode) & KeyboardShortcut::eventModifiersMask;
        // Modifiers outside the mask, caps lock among them, give no flag and are ignored.
        if (!flag) return;
        if (event.modifierFlags & flag) {
            modifierFlagsReleased_ &= ~flag;
            if (nextUpdateReplacesRecording_) clearRecording();
            if (modifierFlags_ & flag) return;
            setModifierFlags(modifierFlags_ | flag);
            updateRecording();
            return;
        }
        // Modifiers are never taken out of modifierFlags_; a modifier released without having been
        // recorded, such as one held before recording began, is ignored.
        if (!(modifierFlags_ & flag)) return;
        modifierFlagsReleased_ |= flag;
        const bool keyStillDown = keyCode_ != noKeyCode && !keyCodeReleased_;
        if (!keyStillDown && modifierFlagsReleased_ == modifierFlags_) stopRecording();
        return;
    }
    }
}

void KeyboardShortcutRecorder::setKeyCode(std::uint64_t keyCode) {
    const std::string before = string();
    keyCode_ = keyCode;
    changed(before);
}

void KeyboardShortcutRecorder::setModifierFlags(std::uint64_t flags) {
    const std::string before = string();
    modifierFlags_ = flags;
    changed(before);
}

void KeyboardShortcutRecorder::changed(const std::string& before) {
    if (!onChangedString_) return;
    if (std::string now = string(); now != before) onChangedString_(now);
}
