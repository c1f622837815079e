// Not used by the program yet: the names of keys in the shortcut rows of the settings.
#pragma once

#include "platform/desktop/KeyboardLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What keys type in one keyboard layout service of the caller's choice, with modifiers: a
// plainer relative of KeyboardShortcut's key names, which always follow the layout in use
// and never show modifiers' effects.
//
//     KeyCodeTranslator translator;
//     translator.setInputSource(platform::KeyboardLayout::shared());
//     translator.stringForKeyCode(40, platform::modifier::shift);   // "K" on a US layout
class KeyCodeTranslator {
public:
    void setInputSource(std::shared_ptr<platform::KeyboardLayout> inputSource) {
        inputSource_ = std::move(inputSource);
    }
    const std::shared_ptr<platform::KeyboardLayout>& inputSource() const { return inputSource_; }

    // What the key types with the modifier bits held; nothing without a source or when it
    // types nothing. The keypad's Enter translates as Return.
    std::optional<std::string> stringForKeyCode(std::uint16_t keyCode,
                                                std::uint32_t modifierBits) const;

private:
    std::shared_ptr<platform::KeyboardLayout> inputSource_;
};
