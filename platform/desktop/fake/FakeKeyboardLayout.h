#pragma once

#include "platform/desktop/KeyboardLayout.h"

#include <utility>
#include <vector>

namespace platform {

// A `KeyboardLayout` for tests: the test says what each key types, and switching layouts
// tells the observers at once (on the test's thread).
//
//     auto layout = std::make_shared<platform::FakeKeyboardLayout>();
//     platform::KeyboardLayout::setShared(layout);
//     layout->switchTo("German", {{16, 0, "z"}, {6, 0, "y"}, {16, platform::modifier::shift,
//     "Z"}});
//
// It starts without a keymap (as the stand-in used when nothing is set).
class FakeKeyboardLayout final : public KeyboardLayout {
public:
    struct Key {
        std::uint16_t keyCode = 0;
        std::uint32_t modifiers = 0;
        std::string character;
    };

    // Makes this the layout in use and tells every observer.
    void switchTo(std::string name, std::vector<Key> keys);

    std::string currentLayoutName() override { return name_; }
    std::string characterForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) override;
    std::optional<std::uint16_t> keyCodeForCharacter(std::string_view character) override;

private:
    std::string name_;
    std::vector<Key> keys_;
};

} // namespace platform
