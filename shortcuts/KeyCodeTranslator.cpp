/*
 * Gives what a key types in the chosen layout service with modifiers held, or nothing without a
 * source or when the key types an empty string.
 */
#include "shortcuts/KeyCodeTranslator.h"

#include "platform/desktop/KeyCodes.h"

namespace {

constexpr std::uint16_t keypadEnter = 76;

} // namespace

std::optional<std::string> KeyCodeTranslator::stringForKeyCode(std::uint16_t keyCode,
                                                               std::uint32_t modifierBits) const {
    if (!inputSource_) return std::nullopt;
    // Keypad Enter reads as Return.
    if (keyCode == keypadEnter) keyCode = platform::keycode::returnKey;
    std::string typed = inputSource_->characterForKeyCode(keyCode, modifierBits);
    if (typed.empty()) return std::nullopt;
    return typed;
}
