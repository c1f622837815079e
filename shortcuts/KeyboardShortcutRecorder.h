#pragma once

#include "platform/base/ObserverToken.h"
#include "shortcuts/ShortcutRecording.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

// Turns what the user presses into one key combination: while recording it takes the key
// events of the application, collects one key and the modifiers held, and ends the
// recording by itself once everything recorded has come up again. The shortcut field owns
// one and hands it its key events:
//
//     recorder->setMonitorInstaller([this] { grabKeyboard(); return ObserverToken(...); });
//     recorder->startRecording();
//     ...each key event of the field...
//     if (recorder->handleEvent({EventType::keyDown, 40, OV::ModifierFlagCommand})) accept();
//
// So Command-Shift-K ends at the last of its three releases, K alone when K comes up, and
// Command alone when Command comes up (modifiers alone, which the controllers refuse). A
// bare Escape ends the recording unchanged and goes on to the application; a bare Backspace
// or Delete empties it and ends the recording (the delegate stores the removal);
// "AllowEscapeKeyShortcut" and "AllowDeleteKeyShortcut" (read at each event, missing means no) make
// them keys like any other.
//
// Modifier flags are event flags (OV::ModifierFlagShift ...); only those of
// KeyboardShortcut::eventModifiersMask count, caps lock never does. Main thread only.
class KeyboardShortcutRecorder final : public ShortcutRecording {
public:
    enum class EventType { keyDown, keyUp, flagsChanged };
    // A key event: for flagsChanged, `keyCode` is the modifier key that went down or up and
    // `modifierFlags` the modifiers held after it (so a modifier that went down is in them).
    struct Event {
        EventType type = EventType::keyDown;
        std::uint16_t keyCode = 0;
        std::uint64_t modifierFlags = 0;
    };
    using Block = std::function<void(KeyboardShortcutRecorder&)>;
    // Starts taking the keyboard for the recording; the token it returns gives it back.
    using MonitorInstaller = std::function<platform::ObserverToken()>;

    static constexpr const char* allowEscapeKeyShortcutKey = "AllowEscapeKeyShortcut";
    static constexpr const char* allowDeleteKeyShortcutKey = "AllowDeleteKeyShortcut";

    // Reads the two switches from `userDefaults` (the standard defaults when null).
    explicit KeyboardShortcutRecorder(std::shared_ptr<platform::UserDefaults> userDefaults = {});
    ~KeyboardShortcutRecorder() override;
    KeyboardShortcutRecorder(const KeyboardShortcutRecorder&) = delete;
    KeyboardShortcutRecorder& operator=(const KeyboardShortcutRecorder&) = delete;

    // ShortcutRecording
    bool updatedRecording() const override { return updatedRecording_; }
    std::uint64_t keyCode() const override { return keyCode_; }
    std::uint64_t modifierFlags() const override { return modifierFlags_; }
    // Modifier names, then the key's name when a key is recorded.
    std::string string() const override;
    std::uint32_t modifierBits() const;

    // The next key or modifier pressed starts a new combination.
    bool nextUpdateReplacesRecording() const { return nextUpdateReplacesRecording_; }
    void setNextUpdateReplacesRecording(bool replaces) { nextUpdateReplacesRecording_ = replaces; }
    bool keyCodeReleased() const { return keyCodeReleased_; }
    std::uint64_t modifierFlagsReleased() const { return modifierFlagsReleased_; }

    // Run at every change of the recording, and when it ends.
    void setOnUpdate(Block block) { onUpdate_ = std::move(block); }
    void setOnStop(Block block) { onStop_ = std::move(block); }
    // Run whenever `string()` changes, from whichever operation changed it.
    void setOnChangedString(std::function<void(const std::string&)> block) {
        onChangedString_ = std::move(block);
    }
    void setMonitorInstaller(MonitorInstaller installer) { installMonitor_ = std::move(installer); }

    bool isRecording() const { return monitor_.has_value(); }

    // Empties the recording without running the update block.
    void clearRecording();
    // Does nothing while recording.
    void startRecording();
    void updateRecording();
    // Does nothing unless recording; gives the keyboard back, then runs the stop block.
    void stopRecording();

    // Takes one key event while recording: true when the recorder used it up, false when it
    // goes on to the application (a bare Escape, or any event while not recording).
    bool handleEvent(const Event& event);

private:
    void monitorEvent(const Event& event);
    void setKeyCode(std::uint64_t keyCode);
    void setModifierFlags(std::uint64_t flags);
    void changed(const std::string& before);

    std::shared_ptr<platform::UserDefaults> userDefaults_;
    bool nextUpdateReplacesRecording_ = false;
    bool keyCodeReleased_ = false;
    bool updatedRecording_ = false;
    Block onUpdate_;
    Block onStop_;
    std::function<void(const std::string&)> onChangedString_;
    MonitorInstaller installMonitor_;
    std::optional<platform::ObserverToken> monitor_;
    std::uint64_t keyCode_ = noKeyCode;
    std::uint64_t modifierFlags_ = 0;
    std::uint64_t modifierFlagsReleased_ = 0;
};
