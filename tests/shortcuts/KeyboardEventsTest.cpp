#include "shortcuts/KeyboardEvents.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace OV;

TEST(ModifierForms, EventFlagsAndCarbonBitsConvertBothWays) {
    struct Case {
        std::uint64_t eventFlag;
        std::uint32_t carbonBit;
    } cases[] = {
        {ModifierFlagCapsLock, 0x400}, {ModifierFlagShift, 0x200},   {ModifierFlagControl, 0x1000},
        {ModifierFlagOption, 0x800},   {ModifierFlagCommand, 0x100},
    };
    std::uint64_t allFlags = 0;
    std::uint32_t allBits = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(carbonModifiersFromEventFlags(c.eventFlag), c.carbonBit);
        EXPECT_EQ(eventFlagsFromCarbonModifiers(c.carbonBit), c.eventFlag);
        allFlags |= c.eventFlag;
        allBits |= c.carbonBit;
    }
    EXPECT_EQ(carbonModifiersFromEventFlags(allFlags), allBits);
    EXPECT_EQ(eventFlagsFromCarbonModifiers(allBits), allFlags);
    // Other bits (the function-key and numeric-pad flags, Carbon's active flag) are dropped.
    EXPECT_EQ(carbonModifiersFromEventFlags(0x800000 | 0x200000 | ModifierFlagShift), 0x200u);
    EXPECT_EQ(eventFlagsFromCarbonModifiers(0x1 | 0x100), ModifierFlagCommand);
}

TEST(ModifierKeyCodes, EachModifierKeyHasItsFlag) {
    const std::uint64_t expected[] = {
        ModifierFlagCommand,  ModifierFlagCommand, ModifierFlagShift,
        ModifierFlagCapsLock, ModifierFlagOption,  ModifierFlagControl,
        ModifierFlagShift,    ModifierFlagOption,  ModifierFlagControl,
    };
    for (std::uint16_t keyCode = 54; keyCode <= 62; ++keyCode)
        EXPECT_EQ(eventFlagOfModifierKeyCode(keyCode), expected[keyCode - 54]) << keyCode;
    for (std::uint16_t keyCode : {0, 9, 53, 63, 65535})
        EXPECT_EQ(eventFlagOfModifierKeyCode(keyCode), 0u) << keyCode;
}

TEST(ModifierKeyCodes, ComeInPressingOrder) {
    using Codes = std::vector<std::uint16_t>;
    EXPECT_EQ(modifierKeyCodesForEventFlags(ModifierFlagShift | ModifierFlagCommand),
              (Codes{55, 56}));
    EXPECT_EQ(modifierKeyCodesForEventFlags(ModifierFlagCapsLock | ModifierFlagShift |
                                            ModifierFlagControl | ModifierFlagOption |
                                            ModifierFlagCommand),
              (Codes{55, 58, 59, 56, 57}));
    EXPECT_EQ(modifierKeyCodesForEventFlags(0), Codes{});
}

TEST(DigitKeyCodes, MainRowThenKeypad) {
    const std::array<std::uint16_t, 2> expected[] = {{29, 82}, {18, 83}, {19, 84}, {20, 85},
                                                     {21, 86}, {23, 87}, {22, 88}, {26, 89},
                                                     {28, 91}, {25, 92}};
    for (int digit = 0; digit <= 9; ++digit)
        EXPECT_EQ(keyCodesOfDigit(digit), expected[digit]);
    EXPECT_DEATH(keyCodesOfDigit(10), "Not a digit");
    EXPECT_DEATH(keyCodesOfDigit(-1), "Not a digit");
}

} // namespace
