#pragma once

#include "platform/base/ObserverToken.h"
#include "platform/desktop/KeyboardLayout.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The key that types a letter in the user's keyboard layout: Command-V must press the key
// that types "v", which is not the same key in every layout (on a German layout undo is the
// key that types "z", the US "y").
//
//     platform::KeyStroke().press(keyCodeForV(), platform::modifier::primary, nullptr);
//
// The answer comes from the live keymap (platform::KeyboardLayout). Without a keymap, or
// when no key of it types the letter, built-in tables of seven Mac layouts answer for a b c h
// s t u v x z, chosen by the layout's name and the US table for every other name. Anything
// else answers 0. Main thread only.
class KeyCodeFromChar {
public:
    // One-letter strings to key codes.
    using LetterTable = std::map<std::string, std::uint16_t, std::less<>>;

    explicit KeyCodeFromChar(std::shared_ptr<platform::KeyboardLayout> layout);
    KeyCodeFromChar(const KeyCodeFromChar&) = delete;
    KeyCodeFromChar& operator=(const KeyCodeFromChar&) = delete;

    // The built-in tables by layout name ("com.apple.keylayout.US", ...).
    static const std::map<std::string, LetterTable>& map();

    // Chooses the built-in table for the layout in use; runs again on every layout change.
    void assignLayoutMap();
    const LetterTable& layoutMap() const { return *layoutMap_; }

    std::uint16_t keyCodeOfChar(std::string_view character) const;

    const std::shared_ptr<platform::KeyboardLayout>& layout() const { return layout_; }

private:
    std::shared_ptr<platform::KeyboardLayout> layout_;
    const LetterTable* layoutMap_ = nullptr;
    platform::ObserverToken layoutChanges_; // last: it goes first, before what it uses
};

// keyCodeOfChar of an instance on platform::KeyboardLayout::shared(), made on first use
// (again when another layout service has been set meanwhile).
std::uint16_t keyCodeForChar(std::string_view character);
std::uint16_t keyCodeForA();
std::uint16_t keyCodeForB();
std::uint16_t keyCodeForC();
std::uint16_t keyCodeForH();
std::uint16_t keyCodeForS();
std::uint16_t keyCodeForT();
std::uint16_t keyCodeForU();
std::uint16_t keyCodeForV();
std::uint16_t keyCodeForX();
std::uint16_t keyCodeForZ();
