#include "shortcuts/KeyboardShortcut.h"

#include "platform/desktop/KeyboardLayout.h"
#include "platform/text/Utf16.h"
#include "shortcuts/FunctionKeys.h"
#include "shortcuts/KeyboardEvents.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

struct NamedKey {
    std::uint16_t keyCode;
    const char* name;
    const char* keyEquivalent; // null: the same as the name
};

constexpr NamedKey namedKeys[] = {
    {36, "↩", nullptr},  {48, "⇥", nullptr},  {49, "Space", " "},  {51, "⌫", nullptr},
    {53, "⎋", nullptr},  {71, "⌧", nullptr},  {76, "⌅", nullptr},  {114, "?", nullptr},
    {115, "↖", nullptr}, {116, "⇞", nullptr}, {117, "⌦", nullptr}, {119, "↘", nullptr},
    {121, "⇟", nullptr}, {123, "←", nullptr}, {124, "→", nullptr}, {125, "↓", nullptr},
    {126, "↑", nullptr}, {65, ".", nullptr},  {67, "*", nullptr},  {69, "+", nullptr},
    {75, "/", nullptr},  {78, "–", nullptr},  {81, "=", nullptr},  {82, "0", nullptr},
    {83, "1", nullptr},  {84, "2", nullptr},  {85, "3", nullptr},  {86, "4", nullptr},
    {87, "5", nullptr},  {88, "6", nullptr},  {89, "7", nullptr},  {91, "8", nullptr},
    {92, "9", nullptr},
};

// The key-equivalent character of F1; those of F2 to F19 follow it.
constexpr char32_t firstFunctionKeyCharacter = 0xF704;

// Letters, marks, numbers, punctuation and symbols: what a key name may be made of. A key
// that types anything else (a control character, a blank) has no name to show.
bool isPrintable(const std::string& text) {
    constexpr std::uint32_t printable =
        U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
    for (std::size_t offset = 0; offset < text.size();) {
        const platform::Utf8CodePoint next = platform::decodeUtf8(text, offset);
        if (!(U_GET_GC_MASK(next.value) & printable)) return false;
        offset += next.length;
    }
    return true;
}

std::string upperCased(const std::string& text) {
    std::string upper;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return upper;
}

} // namespace

std::string KeyboardShortcut::stringForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) {
    return stringForModifiers(modifiers) + stringForKeyCode(keyCode);
}

std::string KeyboardShortcut::stringForModifiers(std::uint32_t modifiers) {
    // The names on this desktop's keys: command is Ctrl here, control is Super.
    std::string names;
    if (modifiers & platform::modifier::command) names += "Ctrl+";
    if (modifiers & platform::modifier::option) names += "Alt+";
    if (modifiers & platform::modifier::shift) names += "Shift+";
    if (modifiers & platform::modifier::control) names += "Super+";
    return names;
}

std::string KeyboardShortcut::stringForKeyCode(std::uint16_t keyCode) {
    return strForKeyCode(keyCode, false);
}

std::string KeyboardShortcut::keyEquivalentForKeyCode(std::uint16_t keyCode) {
    return strForKeyCode(keyCode, true);
}

std::string KeyboardShortcut::strForKeyCode(std::uint16_t keyCode, bool keyEquivalent) {
    for (const NamedKey& key : namedKeys)
        if (key.keyCode == keyCode)
            return keyEquivalent && key.keyEquivalent ? key.keyEquivalent : key.name;
    if (const int number = functionKeyNumber(keyCode)) {
        if (!keyEquivalent) return "F" + std::to_string(number);
        std::string character;
        platform::appendUtf8(character, firstFunctionKeyCharacter + char32_t(number - 1));
        return character;
    }

    const std::string typed = platform::KeyboardLayout::shared()->characterForKeyCode(keyCode, 0);
    if (!isPrintable(typed)) return "";
    return keyEquivalent ? typed : upperCased(typed);
}

std::string KeyboardShortcut::stringForMixedKeyCodes(const std::vector<std::uint16_t>& keyCodes) {
    std::uint64_t modifierFlags = 0;
    std::string keyNames;
    for (std::uint16_t keyCode : keyCodes) {
        if (const std::uint64_t flag = eventFlagOfModifierKeyCode(keyCode))
            modifierFlags |= flag;
        else
            keyNames += stringForKeyCode(keyCode);
    }
    return stringForModifiers(carbonModifiersFromEventFlags(modifierFlags)) + keyNames;
}
