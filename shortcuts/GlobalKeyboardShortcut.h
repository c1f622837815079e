#pragma once

#include "platform/desktop/HotKeys.h"

#include <cstdint>
#include <functional>
#include <memory>

// One system-wide hot key: while the object lives, pressing its combination in any
// application runs `onPressHandler` (and letting go `onReleaseHandler`) on the main run loop.
// Releasing the last reference unregisters it.
//
//     std::shared_ptr<GlobalKeyboardShortcut> hotKey =
//         GlobalKeyboardShortcut::shortcutWithKeyCode(9, platform::modifier::primary |
//                                                        platform::modifier::alt,
//                                                     [] { pasteNext(); });
//     if (!hotKey) ...the desktop refused the combination...
//
// Registered through platform::HotKeys::shared() as it is at creation. Use the shortcut
// registrar (KeyboardShortcutRegistrar.h) rather than keeping these yourself: it holds the
// program's hot keys and knows which command owns each. Main thread only.
class GlobalKeyboardShortcut : public std::enable_shared_from_this<GlobalKeyboardShortcut> {
public:
    using Handler = std::function<void()>;

    // The registered hot key, or nullptr when the desktop refuses the combination.
    static std::shared_ptr<GlobalKeyboardShortcut> shortcutWithKeyCode(std::uint16_t keyCode,
                                                                       std::uint32_t modifiers,
                                                                       Handler onPress,
                                                                       Handler onRelease = {});

    ~GlobalKeyboardShortcut();
    GlobalKeyboardShortcut(const GlobalKeyboardShortcut&) = delete;
    GlobalKeyboardShortcut& operator=(const GlobalKeyboardShortcut&) = delete;

    // True between the press and the release of the combination.
    bool beingPressed() const { return beingPressed_; }
    std::uint16_t keyCode() const { return keyCode_; }
    std::uint32_t modifierBits() const { return modifierBits_; }
    // The desktop's id of the registration.
    platform::HotKeys::ID hotKeyID() const { return hotKeyID_; }

    const Handler& onPressHandler() const { return onPressHandler_; }
    void setOnPressHandler(Handler handler) { onPressHandler_ = std::move(handler); }
    const Handler& onReleaseHandler() const { return onReleaseHandler_; }
    void setOnReleaseHandler(Handler handler) { onReleaseHandler_ = std::move(handler); }

private:
    GlobalKeyboardShortcut(std::uint16_t keyCode, std::uint32_t modifiers, Handler onPress,
                           Handler onRelease);

    void pressed();
    void released();

    bool beingPressed_ = false;
    std::uint16_t keyCode_;
    std::uint32_t modifierBits_;
    std::shared_ptr<platform::HotKeys> hotKeys_; // the desktop it is registered with
    platform::HotKeys::ID hotKeyID_ = 0;
    Handler onPressHandler_;
    Handler onReleaseHandler_;
};
