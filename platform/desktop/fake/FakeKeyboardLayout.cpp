/*
 * Fakes a keyboard layout from the key list given to switchTo, which also notifies observers
 * through layoutDidChange. Both lookups scan that list linearly, and the first match wins.
 */
#include "platform/desktop/fake/FakeKeyboardLayout.h"

namespace platform {

void FakeKeyboardLayout::switchTo(std::string name, std::vector<Key> keys) {
    name_ = std::move(name);
    keys_ = std::move(keys);
    layoutDidChange();
}

std::string FakeKeyboardLayout::characterForKeyCode(std::uint16_t keyCode,
                                                    std::uint32_t modifiers) {
    for (const Key& key : keys_)
        if (key.keyCode == keyCode && key.modifiers == modifiers) return key.character;
    return {};
}

std::optional<std::uint16_t> FakeKeyboardLayout::keyCodeForCharacter(std::string_view character) {
    // Only unmodified keys count, so a character typed only with shift, such as "Z" in the
    // header's example, answers nullopt.
    for (const Key& key : keys_)
        if (key.modifiers == 0 && key.character == character) return key.keyCode;
    return std::nullopt;
}

} // namespace platform
