#include "foundation/ui_support/MenuItemShortcut.h"

namespace OV {

void MenuItemShortcut::setShortcutFromModifiers(std::uint64_t flags) {
    // Highest first; the bits a glyph stands for leave the mask with it.
    struct Glyph {
        std::uint64_t bits;
        const char* text;
    };
    static constexpr Glyph glyphs[] = {
        {ModifierFlagCommand, "⌘"},
        {ModifierFlagShift | ModifierFlagCapsLock, "⇧"},
        {ModifierFlagOption, "⌥"},
        {ModifierFlagControl, "⌃"},
    };
    for (const Glyph& glyph : glyphs) {
        if (flags & glyph.bits) {
            keyEquivalent = glyph.text;
            modifierMask = flags & ~glyph.bits;
            return;
        }
    }
    modifierMask = flags;
}

} // namespace OV
