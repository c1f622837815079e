/*
 * Checks that OV::toggleBool reads a setting as a bool, stores the opposite and returns the stored
 * value.
 */
#include "foundation/UserDefaultsExtras.h"

#include <gtest/gtest.h>

namespace {

TEST(ToggleBool, StoresAndReturnsTheOppositeOfWhatTheSettingReadsAs) {
    auto defaults = platform::UserDefaults::inMemory();
    EXPECT_TRUE(OV::toggleBool(*defaults, "Shown")); // missing reads as false
    EXPECT_EQ(defaults->object("Shown"), platform::Value(true));
    EXPECT_FALSE(OV::toggleBool(*defaults, "Shown"));
    EXPECT_EQ(defaults->object("Shown"), platform::Value(false));

    // A registered default of true reads as true, so the toggle stores and returns false; the text
    // "YES" likewise reads as true and is replaced by the boolean false.
    defaults->registerDefaults({{"Registered", true}});
    EXPECT_FALSE(OV::toggleBool(*defaults, "Registered"));
    defaults->set("Text", "YES");
    EXPECT_FALSE(OV::toggleBool(*defaults, "Text"));
    EXPECT_EQ(defaults->object("Text"), platform::Value(false));
}

} // namespace
