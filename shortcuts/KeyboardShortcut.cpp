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

// Keys without a character of their own, by the names this desktop writes in shortcuts
// ("Ctrl+Page Up", "Shift+Insert"); the keypad's keys as "Num+<key>". The key codes are the
// virtual ones the settings store: 114 is the Help key of other keyboards, Insert here, and 71
// their keypad Clear, Num Lock here.
constexpr NamedKey namedKeys[] = {
    {36, "Return", nullptr},     {48, "Tab", nullptr},       {49, "Space", " "},
    {51, "Backspace", nullptr},  {53, "Escape", nullptr},    {71, "Num Lock", nullptr},
    {76, "Num+Enter", nullptr},  {114, "Insert", nullptr},   {115, "Home", nullptr},
    {116, "Page Up", nullptr},   {117, "Delete", nullptr},   {119, "End", nullptr},
    {121, "Page Down", nullptr}, {123, "Left", nullptr},     {124, "Right", nullptr},
    {125, "Down", nullptr},      {126, "Up", nullptr},       {65, "Num+.", "."},
    {67, "Num+*", "*"},          {69, "Num++", "+"},         {75, "Num+/", "/"},
    {78, "Num+-", "-"},          {81, "Num+=", "="},         {82, "Num+0", "0"},
    {83, "Num+1", "1"},          {84, "Num+2", "2"},         {85, "Num+3", "3"},
    {86, "Num+4", "4"},          {87, "Num+5", "5"},         {88, "Num+6", "6"},
    {89, "Num+7", "7"},          {91, "Num+8", "8"},         {92, "Num+9", "9"},
    {90, "F20", nullptr},        {72, "Volume Up", nullptr}, {73, "Volume Down", nullptr},
    {74, "Mute", nullptr},       {110, "Menu", nullptr},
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
    if (modifiers & platform::modifier::primary) names += "Ctrl+";
    if (modifiers & platform::modifier::alt) names += "Alt+";
    if (modifiers & platform::modifier::shift) names += "Shift+";
    if (modifiers & platform::modifier::super) names += "Super+";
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
    return stringForModifiers(modifierBitsFromEventFlags(modifierFlags)) + keyNames;
}
