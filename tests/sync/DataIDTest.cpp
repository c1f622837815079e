/*
 * Checks the text form of pasteboard global data IDs and the map between global and local data IDs
 * that reads the change log. The derivation cases run under a time zone far from UTC, so any use
 * of local time would change the expected UTC text. The prefix cases pin which IDs count as
 * pasteboard objects. The map cases use a log from the shared fixture, first holding one live and
 * one flagged change, then with its table dropped so that every lookup fails.
 */
#include "foundation/runtime/Error.h"
#include "platform/base/UUID.h"
#include "sync/GlobalDataID.h"
#include "sync/LogDataIDMap.h"
#include "tests/sync/ChangeLogFixture.h"

#include <cstdlib>
#include <ctime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::Date;
using ::testing::StartsWith;

// Runs the test in a time zone far from UTC, so a local-time date would show.
class FarTimeZone {
public:
    FarTimeZone() {
        // Any TZ already set is saved before the override, so the destructor can put the
        // environment back; tzset makes the C library read the variable again, and without it the
        // new zone would not take effect.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "Asia/Kolkata", 1);
        tzset();
    }
    ~FarTimeZone() {
        // With no TZ before, the variable is removed rather than set to a value, so later tests
        // see the default zone again.
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was unset at construction, which lets the destructor tell an unset variable
    // apart from one set to an empty string.
    std::optional<std::string> saved_;
};

TEST(GlobalDataIDTest, DerivesTheSameTextOnEveryMachine) {
    // Made before any ID is derived, so every case below runs in the far zone.
    FarTimeZone zone;
    const Date may1 = Date::fromSecondsSince1970(1714557600);
    struct Case {
        std::string id;
        const char* expected;
    };
    // Adding 0.999 seconds still gives 10:00:00, and half a second before the epoch gives
    // 23:59:59, so fractions go down to the earlier second, not toward zero. The crc is written in
    // lower-case hex without leading zeros, so 0 prints as one digit. An app with no bundle ID
    // falls back to its name.
    const Case cases[] = {
        {OV::Sync::deriveGlobalIDFromClipping(0x00ab12cd34ef5678, may1),
         "CLIP_ab12cd34ef5678_2024-05-01 10:00:00 +0000"},
        {OV::Sync::deriveGlobalIDFromClipping(0xffffffffffffffff, may1.adding(0.999)),
         "CLIP_ffffffffffffffff_2024-05-01 10:00:00 +0000"},
        {OV::Sync::deriveGlobalIDFromClipping(0, Date::fromSecondsSince1970(-0.5)),
         "CLIP_0_1969-12-31 23:59:59 +0000"},
        {OV::Sync::deriveGlobalIDFromList("Work notes", may1),
         "LIST_Work notes_2024-05-01 10:00:00 +0000"},
        {OV::Sync::deriveGlobalIDFromList("Work", may1), "LIST_Work_2024-05-01 10:00:00 +0000"},
        {OV::Sync::deriveGlobalIDFromApp("org.gnome.TextEditor", "Text Editor"),
         "APP_org.gnome.TextEditor"},
        {OV::Sync::deriveGlobalIDFromApp(std::nullopt, "Preview"), "APP_Preview"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id, c.expected);
}

TEST(GlobalDataIDTest, TellsPasteboardObjectIDs) {
    // Only the exact upper-case prefixes with their underscore count, even with nothing after
    // them; the prefix in the middle, in lower case, without the underscore, or an empty ID does
    // not.
    const std::pair<const char*, bool> cases[] = {
        {"CLIP_ab_2024-05-01 10:00:00 +0000", true},
        {"LIST_x", true},
        {"APP_", true},
        {"xCLIP_ab", false},
        {"clip_ab", false},
        {"APP", false},
        {"", false},
        {"Settings.PlaySounds", false},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(OV::Sync::isPasteboardObjectGlobalID(id), expected) << id;
    }
}

TEST(GlobalDataIDTest, NewSiteIDsAreUpperCaseUUIDs) {
    const std::string a = OV::Sync::makeNewSiteID();
    const std::string b = OV::Sync::makeNewSiteID();
    EXPECT_TRUE(platform::isUUIDString(a)) << a;
    // No lower-case hex digit may appear, so the UUID must be in upper case.
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

class LogDataIDMapTest : public ChangeLogFixture {
protected:
    OV::Sync::ChangeLog log_{path_, false};
    // Declared after the log, so by the language's member order the log is built first and the map
    // reads whatever changes a test inserts.
    OV::Sync::LogDataIDMap map_{log_};
};

TEST_F(LogDataIDMapTest, MapsLiveDataOnly) {
    log_.insertChange(dataChange("S", 1, "CLIP_1", "store://1"));
    // The last argument is true for this change only, and CLIP_2 then maps to an empty local ID
    // just like the never-inserted CLIP_3, so that flag keeps the data out of the map.
    log_.insertChange(dataChange("S", 2, "CLIP_2", "store://2", 0, true));

    const std::pair<const char*, const char*> globalToLocal[] = {
        {"CLIP_1", "store://1"}, {"CLIP_2", ""}, {"CLIP_3", ""}};
    for (const auto& [globalID, localID] : globalToLocal) {
        EXPECT_EQ(map_.localIDFromGlobalID(globalID), localID) << globalID;
    }
    EXPECT_EQ(map_.globalIDFromLocalID("store://1"), "CLIP_1");
    // An unknown local ID gives an empty string, not an error.
    EXPECT_EQ(map_.globalIDFromLocalID("store://9"), "");
}

TEST_F(LogDataIDMapTest, FailuresNameTheID) {
    // With the table gone every query fails, so both lookups must throw; only the start of each
    // message is checked, as the database's own text follows it.
    log_.db().execute("drop table Changes");
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { map_.localIDFromGlobalID("CLIP_1"); },
         "Error in mapping global data ID 'CLIP_1' to its local ID: Error with change log at '" +
             path_ + "': "},
        {[&] { map_.globalIDFromLocalID("store://1"); },
         "Error in mapping local data ID 'store://1' to its global ID: Error with change log "
         "at '" +
             path_ + "': "},
    };
    for (const auto& [run, message] : cases) {
        try {
            run();
            // A call that returns instead of throwing is reported with the message it should have
            // carried.
            ADD_FAILURE() << "no failure for " << message;
        } catch (const OV::Error& error) {
            EXPECT_THAT(error.message(), StartsWith(message));
        }
    }
}

} // namespace
