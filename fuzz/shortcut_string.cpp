// Feeds arbitrary text to the stored-shortcut parser. Whatever it accepts, written back and
// parsed again, must give the same key code and modifiers.

#include "shortcuts/ShortcutString.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    if (!parseShortcutString(text, keyCode, modifiers)) return 0;
    std::uint16_t keyCodeAgain = 0;
    std::uint32_t modifiersAgain = 0;
    if (!parseShortcutString(makeShortcutString(keyCode, modifiers), keyCodeAgain, modifiersAgain))
        std::abort();
    if (keyCodeAgain != keyCode || modifiersAgain != modifiers) std::abort();
    return 0;
}
