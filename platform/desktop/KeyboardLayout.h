#pragma once

#include "platform/base/KeyValueObservers.h"
#include "platform/base/ObserverToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The keyboard layout the user types with now: what a key (a virtual key code, KeyCodes.h)
// types, and which key types a character. The program needs it because its key codes name
// places on the keyboard: Command-V must press the key that types "v" in the user's layout,
// and a shortcut shows the character its key types.
//
// Chosen once per process like `Spaces`: the application sets `X11KeyboardLayout`
// (x11/X11KeyboardLayout.h), tests a `FakeKeyboardLayout` (fake/FakeKeyboardLayout.h).
// Until someone sets one there is no keymap: no name, no characters, no key codes, so
// callers use their own fallback tables.
//
//     auto layout = platform::KeyboardLayout::shared();
//     std::uint16_t v = layout->keyCodeForCharacter("v").value_or(platform::keycode::v);
//     platform::ObserverToken token = layout->observeLayoutChanges([this] { reloadKeys(); });
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The name of the layout in use ("English (US)", "German"), or "" when there's none.
    virtual std::string currentLayoutName() = 0;
    // What the key types with `modifiers` (modifier bits) held, as UTF-8; "" when it types no
    // character (a function key, a dead key) or there is no keymap.
    virtual std::string characterForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) = 0;
    // The key that types `character` (UTF-8, one character) with no modifier held: searched
    // in the layout in use first, then in the other layouts the user switches between (so a
    // Cyrillic layout still finds "v" on the Latin one). Nothing when no key types it, or
    // when there is no keymap. FakeKeyboardLayout holds one layout at a time, so it searches
    // that one only.
    virtual std::optional<std::uint16_t> keyCodeForCharacter(std::string_view character) = 0;

    // Runs `onChange` after the user switched layouts or the keymap was replaced (on
    // RunLoop::main(); a fake runs it on the test's thread), until the token goes.
    [[nodiscard]] ObserverToken observeLayoutChanges(std::function<void()> onChange);

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<KeyboardLayout> shared();
    // Chooses the implementation; nullptr goes back to the one without a keymap.
    static void setShared(std::shared_ptr<KeyboardLayout> layout);

protected:
    // Implementations call it when the layout in use changed: runs every observer.
    void layoutDidChange();

private:
    KeyValueObservers observers_;
};

} // namespace platform
