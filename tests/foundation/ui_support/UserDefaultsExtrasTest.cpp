/*
 * Tests the settings helpers against in-memory user defaults. toggleBool stores and returns the
 * opposite of a key's boolean reading. pullObjectForKey copies a key's value from another defaults
 * object only when it is present there. adjustStringSet edits a set by the entries of a stored
 * array, and incrementDailyCount keeps a date-and-count pair that restarts at 1 on a new day.
 */
#include "foundation/ui_support/UserDefaultsExtras.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <gtest/gtest.h>
#include <set>

namespace {

TEST(ToggleBool, StoresAndReturnsTheOppositeOfWhatTheSettingReadsAs) {
    auto defaults = platform::UserDefaults::inMemory();
    EXPECT_TRUE(OV::toggleBool(*defaults, "Shown")); // missing reads as false
    EXPECT_EQ(defaults->object("Shown"), platform::Value(true));
    EXPECT_FALSE(OV::toggleBool(*defaults, "Shown"));
    EXPECT_EQ(defaults->object("Shown"), platform::Value(false));

    defaults->registerDefaults({{"Registered", true}});
    // A registered true reads as true, so toggling stores and returns false.
    EXPECT_FALSE(OV::toggleBool(*defaults, "Registered"));
    defaults->set("Text", "YES");
    // The text "YES" reads as true, so the toggle returns false and stores a boolean in place of
    // the text.
    EXPECT_FALSE(OV::toggleBool(*defaults, "Text"));
    EXPECT_EQ(defaults->object("Text"), platform::Value(false));
}

TEST(UserDefaultsExtras, PullCopiesAValueThatIsThere) {
    auto defaults = platform::UserDefaults::inMemory(), other = platform::UserDefaults::inMemory();
    defaults->set("Kept", "mine");
    // Nothing is stored in the other defaults, so the call returns empty and leaves the own entry
    // as it was.
    EXPECT_FALSE(OV::pullObjectForKey(*defaults, "Kept", *other));
    EXPECT_EQ(defaults->object("Kept"), platform::Value("mine"));
    other->set("Kept", std::int64_t(7));
    EXPECT_EQ(OV::pullObjectForKey(*defaults, "Kept", *other), platform::Value(std::int64_t(7)));
    EXPECT_EQ(defaults->object("Kept"), platform::Value(std::int64_t(7)));
}

TEST(UserDefaultsExtras, StringSetsAreAdjustedByAddingAndRemoving) {
    auto defaults = platform::UserDefaults::inMemory();
    defaults->set("Avoid",
                  platform::Value(platform::Value::Array{
                      "-public.rtf", "public.html", platform::Value(std::int64_t(3)), "-absent"}));
    std::set<std::string> types = {"public.rtf", "public.png"};
    // A leading minus removes the rest of the entry and a plain entry adds it. The number is
    // skipped, and removing an absent name does nothing, so {rtf, png} becomes {html, png}.
    OV::adjustStringSet(types, *defaults, "Avoid");
    EXPECT_EQ(types, (std::set<std::string>{"public.html", "public.png"}));
}

TEST(UserDefaultsExtras, DailyCountsStartAgainOnANewDay) {
    auto defaults = platform::UserDefaults::inMemory();
    EXPECT_EQ(OV::incrementDailyCount(*defaults, "Pastes"), 1);
    EXPECT_EQ(OV::incrementDailyCount(*defaults, "Pastes"), 2);
    auto stored = *defaults->arrayForKey("Pastes");
    ASSERT_EQ(stored.size(), 2u);
    // The first element is the day as a ten-character date, the second the count.
    EXPECT_EQ(stored[0].asString().size(), 10u) << "yyyy-MM-dd";
    // A stored day in the past with a count of 40 makes the next increment start again at 1.
    defaults->set("Pastes",
                  platform::Value(platform::Value::Array{"2001-01-01", std::int64_t(40)}));
    EXPECT_EQ(OV::incrementDailyCount(*defaults, "Pastes"), 1);
}

} // namespace
