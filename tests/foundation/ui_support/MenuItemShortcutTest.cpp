/*
 * Checks how a set of modifier flags turns into a shortcut's key glyph and its remaining mask.
 */
#include "foundation/ui_support/MenuItemShortcut.h"

#include <gtest/gtest.h>
#include <string>

using namespace OV;

namespace {

TEST(MenuItemShortcutTest, TheHighestModifierBecomesTheKeyAndTheRestTheMask) {
    constexpr std::uint64_t numericPad = 1ULL << 21; // not a modifier with a glyph
    struct Case {
        std::uint64_t flags;
        std::string key;
        std::uint64_t mask;
    };
    // The glyph order is Command, then Shift or Caps Lock, then Option, then Control. Shift and
    // Caps Lock both show as ⇧ and both leave the mask. Flags without a glyph stay in the mask.
    const Case cases[] = {
        {ModifierFlagCommand | ModifierFlagOption | ModifierFlagShift, "⌘",
         ModifierFlagOption | ModifierFlagShift},
        {ModifierFlagCommand | ModifierFlagControl, "⌘", ModifierFlagControl},
        {ModifierFlagShift | ModifierFlagCapsLock | ModifierFlagOption, "⇧", ModifierFlagOption},
        {ModifierFlagCapsLock | ModifierFlagControl, "⇧", ModifierFlagControl},
        {ModifierFlagOption | ModifierFlagControl, "⌥", ModifierFlagControl},
        {ModifierFlagControl, "⌃", 0},
        {ModifierFlagControl | numericPad, "⌃", numericPad},
        // No modifier with a glyph: only the mask changes.
        {0, "K", 0},
        {numericPad, "K", numericPad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each row starts from a fresh K-with-Command shortcut, so no earlier row can affect the
        // next.
        MenuItemShortcut shortcut{"K", ModifierFlagCommand};
        shortcut.setShortcutFromModifiers(c.flags);
        EXPECT_EQ(shortcut, (MenuItemShortcut{c.key, c.mask}));
    }
}

} // namespace
