/*
 * Finds the key code that types a letter. The live keymap answers first; when it has no answer, a
 * built-in table picked by the current layout's name answers for ten letters, with the US table
 * for unknown names and 0 for anything else. The constructor picks the table and picks it again on
 * every layout change. keyCodeForChar keeps one shared instance and rebuilds it when the shared
 * layout service is replaced.
 */
#include "shortcuts/KeyCodeFromChar.h"

#include <utility>

namespace {

// The key codes of a b c h s t u v x z, in that order.
KeyCodeFromChar::LetterTable letterTable(const std::uint16_t (&keyCodes)[10]) {
    // Letter i gets keyCodes[i], so every array passed in must list its codes in this order.
    static constexpr const char* letters[] = {"a", "b", "c", "h", "s", "t", "u", "v", "x", "z"};
    KeyCodeFromChar::LetterTable table;
    for (std::size_t index = 0; index < std::size(letters); ++index)
        table.emplace(letters[index], keyCodes[index]);
    return table;
}

constexpr const char* usLayout = "com.apple.keylayout.US";

} // namespace

const std::map<std::string, KeyCodeFromChar::LetterTable>& KeyCodeFromChar::map() {
    static const std::map<std::string, LetterTable> tables{
        {usLayout, letterTable({0, 11, 8, 4, 1, 17, 32, 9, 7, 6})},
        {"com.apple.keylayout.Colemak", letterTable({0, 11, 8, 4, 2, 3, 34, 9, 7, 6})},
        {"com.apple.keylayout.Dvorak", letterTable({0, 45, 34, 38, 41, 40, 3, 47, 11, 44})},
        {"com.apple.keylayout.Dvorak-Left", letterTable({40, 14, 2, 4, 32, 5, 17, 9, 7, 37})},
        {"com.apple.keylayout.Dvorak-Right", letterTable({3, 35, 37, 4, 32, 38, 34, 43, 8, 2})},
        {"com.apple.keylayout.ABC-AZERTY", letterTable({12, 11, 8, 4, 1, 17, 32, 9, 7, 13})},
        {"com.apple.keyboardlayout.fr-dvorak-bepo.keylayout.FrenchDvorak",
         letterTable({0, 12, 4, 47, 40, 38, 1, 32, 8, 33})},
    };
    return tables;
}

KeyCodeFromChar::KeyCodeFromChar(std::shared_ptr<platform::KeyboardLayout> layout)
    : layout_(std::move(layout)) {
    assignLayoutMap();
    // The token keeps the subscription alive, and each layout change points layoutMap_ at another
    // of the static tables.
    layoutChanges_ = layout_->observeLayoutChanges([this] { assignLayoutMap(); });
}

void KeyCodeFromChar::assignLayoutMap() {
    const auto table = map().find(layout_->currentLayoutName());
    // Names without a table fall back to the US one; the pointer stays valid because map() returns
    // a static.
    layoutMap_ = table != map().end() ? &table->second : &map().at(usLayout);
}

std::uint16_t KeyCodeFromChar::keyCodeOfChar(std::string_view character) const {
    if (const std::optional<std::uint16_t> live = layout_->keyCodeForCharacter(character))
        return *live;
    // Reached only when the keymap has no answer: a letter outside the ten, such as "y", then
    // gives 0.
    const auto entry = layoutMap_->find(character);
    return entry != layoutMap_->end() ? entry->second : 0;
}

std::uint16_t keyCodeForChar(std::string_view character) {
    static std::unique_ptr<KeyCodeFromChar> shared;
    std::shared_ptr<platform::KeyboardLayout> layout = platform::KeyboardLayout::shared();
    // Compares service pointers, so a layout service set since the last call gets a new instance.
    if (!shared || shared->layout() != layout)
        shared = std::make_unique<KeyCodeFromChar>(std::move(layout));
    return shared->keyCodeOfChar(character);
}

std::uint16_t keyCodeForA() {
    return keyCodeForChar("a");
}
std::uint16_t keyCodeForB() {
    return keyCodeForChar("b");
}
std::uint16_t keyCodeForC() {
    return keyCodeForChar("c");
}
std::uint16_t keyCodeForH() {
    return keyCodeForChar("h");
}
std::uint16_t keyCodeForS() {
    return keyCodeForChar("s");
}
std::uint16_t keyCodeForT() {
    return keyCodeForChar("t");
}
std::uint16_t keyCodeForU() {
    return keyCodeForChar("u");
}
std::uint16_t keyCodeForV() {
    return keyCodeForChar("v");
}
std::uint16_t keyCodeForX() {
    return keyCodeForChar("x");
}
std::uint16_t keyCodeForZ() {
    return keyCodeForChar("z");
}
