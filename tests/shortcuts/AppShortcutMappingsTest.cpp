/*
 * Tests AppShortcutMappings, which loads per-application shortcut records from the
 * AppShortcutMappings user default and keeps them in memory keyed by bundle identifier. It writes
 * them back only when synced. Each test starts from a fresh in-memory UserDefaults, so stored
 * values come only from what the test sets. The tests cover reading well-formed and malformed
 * entries, the written format and its round trip, a record's text description, icon lookup from a
 * desktop entry, and agreement with the settings document.
 */
#include "shortcuts/AppShortcutMappings.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

namespace {

using platform::UserDefaults;
using platform::Value;

class AppShortcutMappingsTest : public testing::Test {
protected:
    // The mappings object holds this same pointer, so values written by a sync are visible through
    // it, and values set here are read by a reload.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
};

// The stored value is a dictionary keyed by bundle ID, and that key becomes appBundleID. The
// literal-modifiers flag may be stored as the number 1, and Delay may be an integer.
TEST_F(AppShortcutMappingsTest, ReadsTheStoredRecords) {
    defaults->set(
        "AppShortcutMappings",
        Value::Dictionary{
            {"org.example.Terminal",
             Value::Dictionary{{"AppPath", "/usr/bin/terminal"},
                               {"AppName", "Terminal"},
                               {"KeyCodes", Value::Dictionary{{"Paste", Value::Array{55, 56, 9}},
                                                              {"Copy", Value::Array{55, 56, 8}}}},
                               {"PressModifierKeysLiterally", true},
                               {"Delay", 0.5}}},
            {"org.example.Bare", Value::Dictionary{}},
            {"org.example.Numbers",
             Value::Dictionary{{"PressModifierKeysLiterally", 1}, {"Delay", 2}}},
        });
    AppShortcutMappings mappings(defaults);

    auto terminal = mappings.recordForBundleID("org.example.Terminal");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->appBundleID, "org.example.Terminal");
    EXPECT_EQ(terminal->appPath, "/usr/bin/terminal");
    EXPECT_EQ(terminal->appName, "Terminal");
    EXPECT_EQ(terminal->keyCodes,
              (AppShortcutRecord::KeyCodes{{"Paste", {55, 56, 9}}, {"Copy", {55, 56, 8}}}));
    EXPECT_TRUE(terminal->pressesModifierKeysLiterally);
    EXPECT_EQ(terminal->delay, 0.5);

    // Missing values read as nothing, NO and 0.
    auto bare = mappings.recordForBundleID("org.example.Bare");
    ASSERT_TRUE(bare);
    // Record fields in aggregate order: literal-modifiers flag, bundle ID, path, name, key codes,
    // delay.
    EXPECT_EQ(*bare, (AppShortcutRecord{false, "org.example.Bare", {}, {}, {}, 0}));

    auto numbers = mappings.recordForBundleID("org.example.Numbers");
    EXPECT_TRUE(numbers->pressesModifierKeysLiterally);
    EXPECT_EQ(numbers->delay, 2);

    // Lookup matches the bundle ID exactly. All three entries become records, including the empty
    // one.
    EXPECT_FALSE(mappings.recordForBundleID("org.example.terminal")); // case matters
    EXPECT_EQ(mappings.recordsArray().size(), 3u);
}

// An entry that is not a dictionary is dropped, while a dictionary entry keeps only fields of the
// right type. A numeric path, an array name, a text flag and a text delay read as nothing, false
// and 0. A key-code list is dropped whole if any element is text, 70000 or -7, and a bare number
// is no list, which leaves only Redo.
TEST_F(AppShortcutMappingsTest, LeavesOutWhatIsNotARecord) {
    defaults->set(
        "AppShortcutMappings",
        Value::Dictionary{
            {"org.example.Text", "not a record"},
            {"org.example.Odd",
             Value::Dictionary{{"AppPath", 12},
                               {"AppName", Value::Array{}},
                               {"KeyCodes", Value::Dictionary{{"Paste", Value::Array{55, "9"}},
                                                              {"Copy", Value::Array{55, 70000}},
                                                              {"Cut", Value::Array{55, -7}},
                                                              {"Undo", 6},
                                                              {"Redo", Value::Array{55, 56, 6}}}},
                               {"PressModifierKeysLiterally", "YES"},
                               {"Delay", "0.5"}}},
            {"org.example.KeyCodesText", Value::Dictionary{{"KeyCodes", "55,9"}}},
        });
    AppShortcutMappings mappings(defaults);
    EXPECT_FALSE(mappings.recordForBundleID("org.example.Text"));
    auto odd = mappings.recordForBundleID("org.example.Odd");
    ASSERT_TRUE(odd);
    EXPECT_EQ(*odd, (AppShortcutRecord{false,
                                       "org.example.Odd",
                                       {},
                                       {},
                                       AppShortcutRecord::KeyCodes{{"Redo", {55, 56, 6}}},
                                       0}));
    // KeyCodes stored as a string gives no key codes at all, not an empty map.
    EXPECT_EQ(mappings.recordForBundleID("org.example.KeyCodesText")->keyCodes, std::nullopt);

    // A value under the key that is not a dictionary leaves no records after reload, and the
    // earlier ones are gone.
    defaults->set("AppShortcutMappings", "garbage");
    mappings.reloadFromUserDefaults();
    EXPECT_TRUE(mappings.recordsArray().empty());
}

// addRecord and removeRecordForBundleID change memory only, and the default stays unset until
// syncToUserDefaults. The sync leaves out the removed record. For this record it omits the unset
// path and name but writes the false flag and the delay.
TEST_F(AppShortcutMappingsTest, ChangesAreStoredOnlyBySync) {
    AppShortcutMappings mappings(defaults);
    auto record = std::make_shared<AppShortcutRecord>();
    record->appBundleID = "org.example.Editor";
    record->keyCodes = AppShortcutRecord::KeyCodes{{"Paste", {55, 9}}};
    record->delay = 0.25;
    mappings.addRecord(record, record->appBundleID);
    auto gone = std::make_shared<AppShortcutRecord>();
    gone->appBundleID = "org.example.Gone";
    mappings.addRecord(gone, gone->appBundleID);
    mappings.removeRecordForBundleID("org.example.Gone");
    EXPECT_EQ(defaults->object("AppShortcutMappings"), std::nullopt);

    mappings.syncToUserDefaults();
    EXPECT_EQ(
        defaults->object("AppShortcutMappings"),
        Value(Value::Dictionary{
            {"org.example.Editor",
             Value::Dictionary{{"KeyCodes", Value::Dictionary{{"Paste", Value::Array{55, 9}}}},
                               {"PressModifierKeysLiterally", false},
                               {"Delay", 0.25}}}}));

    // What is stored reads back the same.
    AppShortcutMappings reread(defaults);
    // A second instance on the same defaults reads back a record equal to the one that was added.
    EXPECT_EQ(*reread.recordForBundleID("org.example.Editor"), *record);
    EXPECT_EQ(reread.recordsArray().size(), 1u);
}

TEST_F(AppShortcutMappingsTest, DescribesARecord) {
    AppShortcutRecord record{true,
                             "org.example.Editor",
                             "/opt/editor",
                             {},
                             AppShortcutRecord::KeyCodes{{"Paste", {55, 9}}},
                             0.5};
    // Each field goes on its own tab-indented line. Absent values, the icon included, print as
    // "(null)", the flag prints as 1, and the delay prints with six decimals.
    EXPECT_EQ(record.description(),
              "bundleID: org.example.Editor\n\tpath: /opt/editor\n\ticon: (null)\n\tname: "
              "(null)\n\tkey codes: "
              "{\"Paste\": [55, 9]}\n\tpress modifiers literally: 1\n\tdelay: 0.500000");
}

// The icon is the one the application's desktop entry names, from the entry's own group.
TEST_F(AppShortcutMappingsTest, ARecordsIconIsTheOneItsDesktopEntryNames) {
    // The fixture's address keeps the folder name distinct per fixture object inside the shared
    // temporary directory.
    const std::string folder = testing::TempDir() + "tovrelle-app-icon-" +
                               std::to_string(reinterpret_cast<std::uintptr_t>(this));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* what;
        std::optional<std::string> entry; // the file's contents; nothing: no file
        std::optional<std::string> icon;
    };
    const Case cases[] = {
        {"its Icon key",
         "[Desktop Entry]\nName=Mousepad\nExec=mousepad %U\nIcon=org.xfce.mousepad\n",
         "org.xfce.mousepad"},
        {"an absolute path", "[Desktop Entry]\nIcon = /opt/editor/icon.png \n",
         "/opt/editor/icon.png"},
        {"not an action's key",
         "[Desktop Action new]\nIcon=document-new\n[Desktop Entry]\nName=Editor\n", std::nullopt},
        {"no key", "[Desktop Entry]\nName=Editor\nIcon=\n", std::nullopt},
        {"no entry", std::nullopt, std::nullopt},
    };
    // Each case removes the same file and rewrites it only when it has contents, so no case sees
    // an earlier entry. appIcon reads the Icon key of the Desktop Entry group only and trims
    // spaces around the key and value. It gives nothing for an empty value, a key found only in an
    // action group, or a missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/editor.desktop";
        std::filesystem::remove(path);
        if (c.entry) std::ofstream(path) << *c.entry;
        AppShortcutRecord record;
        record.appPath = path;
        EXPECT_EQ(record.appIcon(), c.icon);
    }
    // A record without appPath has no entry to read, so it has no icon.
    EXPECT_EQ(AppShortcutRecord().appIcon(), std::nullopt) << "no path";
    std::filesystem::remove_all(folder);
}

// docs/SETTINGS.md gives the type of what the program writes under the key: an object of
// applications, not an array.
TEST_F(AppShortcutMappingsTest, TheSettingsDocumentGivesTheTypeWritten) {
    // One synced record must be stored as a dictionary. The settings document's row for the key
    // must then name that same type.
    AppShortcutMappings mappings(defaults);
    auto record = std::make_shared<AppShortcutRecord>();
    record->appBundleID = "org.example.Terminal";
    record->keyCodes = AppShortcutRecord::KeyCodes{{"Paste", {55, 56, 9}}};
    mappings.addRecord(record, record->appBundleID);
    mappings.syncToUserDefaults();
    const auto written = defaults->object("AppShortcutMappings");
    ASSERT_TRUE(written && written->isDictionary());

    std::ifstream file(std::filesystem::path(TOVRELLE_SOURCE_DIR) / "docs/SETTINGS.md");
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    std::smatch row;
    // Matches a table row that starts after a line break and whose first cell is the backquoted
    // key. It captures the second cell with the spaces around it trimmed.
    ASSERT_TRUE(std::regex_search(
        text, row, std::regex(R"re(\n\|\s*`AppShortcutMappings`\s*\|\s*([^|]*?)\s*\|)re")));
    EXPECT_EQ(row[1].str(), "dictionary");
}

} // namespace
