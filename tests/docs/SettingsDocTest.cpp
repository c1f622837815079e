// docs/SETTINGS.md lists every settings key: each key the code reads, writes, observes,
// registers or binds to a preferences control is a row of its tables. Keys come from the
// source as the code names them: constants named "...Key", string literals given to the
// user defaults' readers and writers, the pairs of registerDefaults and registerStateKeys,
// and the keys the preferences tabs bind their controls to.
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "tests/docs/SourceScan.h"

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Where a key was found: "app/application/AppDelegate.h".
using Found = std::map<std::string, std::string>;

void collect(const std::regex& pattern, int group, const SourceFile& file, Found& found) {
    for (std::sregex_iterator match(file.code.begin(), file.code.end(), pattern), end; match != end;
         ++match)
        found.emplace((*match)[group].str(), file.path);
}

// Literals the patterns find that are no settings keys.
const std::set<std::string>& notSettingsKeys() {
    static const std::set<std::string> names{
        // Names of notifications, and keys of their user info, of property lists and of
        // item providers' results: not of the user defaults.
        "AfterEachPasteNotification",
        "NewSelectionIndexes",
        "OldSelectionIndexes",
        "CF$UID",
        "NSExtensionJavaScriptPreprocessingResultsKey",
        // Keys of notifications' user info and of saved contexts' change lists.
        "pastedObjects",
        "originalLocs",
        "count",
        "tell",
        "notice",
        "inserted",
        "updated",
        "deleted",
        "object",
        // A stored object's relation, removed through the object's own removeObject.
        "items",
        // A key of archived objects, and the word for empty data in a setting's entries.
        "$classname",
        "___empty___",
    };
    return names;
}

// The braced lists given to registerDefaults and registerStateKeys.
std::vector<std::string> registrationBodies(const std::string& code) {
    std::vector<std::string> bodies;
    for (const char* call : {"registerDefaults(", "registerStateKeys("}) {
        for (std::size_t at = code.find(call); at != std::string::npos;
             at = code.find(call, at + 1)) {
            std::size_t open = at + std::string(call).size();
            while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open])))
                ++open;
            if (open >= code.size() || code[open] != '{') continue;
            int depth = 0;
            std::size_t close = open;
            for (; close < code.size(); ++close) {
                if (code[close] == '{') ++depth;
                if (code[close] == '}' && --depth == 0) break;
            }
            bodies.push_back(code.substr(open + 1, close - open - 1));
        }
    }
    return bodies;
}

Found keysInCode() {
    // A constant that names a key: static constexpr const char* fooKey = "Foo";
    const std::regex constant(R"re(\b\w*Key_?\s*(?:\[\])?\s*=\s*"([^"\\]+)")re");
    // A literal given to a reader, writer or observer of the user defaults.
    const std::regex call(
        R"re(\b(?:boolForKey|integerForKey|floatForKey|doubleForKey|stringForKey|dataForKey|arrayForKey|dictionaryForKey|removeObject|addObserver|storedObject|toggleBool)\(\s*"([^"\\]+)")re");
    const std::regex setCall(
        R"re(\b(?:defaults_?|[dD]efaults\(\)|standard\(\)|userDefaults_?|sharedDefaults_)\s*(?:\.|->)\s*(?:set|object)\(\s*"([^"\\]+)")re");
    // The pairs of registerDefaults({{"Key", value}, ...}) and the names of
    // registerStateKeys({"Key", ...}).
    const std::regex pairKey(R"re(\{\s*"([^"\\]+)"\s*,)re");
    const std::regex listedKey(R"re("([^"\\]+)")re");
    // A preferences control bound to a key: tab.addCheckBox(form, "Title", "Key").
    const std::regex bound(
        R"re(\badd(?:CheckBox|LineEdit|Seconds|Volume|Choice)\(\s*\w+\s*,\s*"(?:[^"\\]|\\.)*"\s*,\s*"([^"\\]+)")re");

    Found found;
    Found registered;
    for (const SourceFile& file : programSources()) {
        collect(constant, 1, file, found);
        collect(call, 1, file, found);
        collect(setCall, 1, file, found);
        collect(bound, 1, file, found);
        for (const std::string& body : registrationBodies(file.code)) {
            const bool pairs = std::regex_search(body, pairKey);
            collect(pairs ? pairKey : listedKey, 1, SourceFile{file.path, body}, registered);
        }
    }
    found.insert(registered.begin(), registered.end());
    for (const std::string& name : notSettingsKeys())
        found.erase(name);
    return found;
}

// The keys in the first column of the tables of docs/SETTINGS.md: | `Key` | ... A key
// written with a part in angle brackets (`BadDataForAttrStr_<crc>`) stands for every key
// that begins with what comes before it.
struct DocumentedKeys {
    std::set<std::string> names;
    std::vector<std::string> prefixes;

    bool lists(const std::string& key) const {
        std::string name = key;
        if (name.ends_with("*")) name.pop_back();
        if (names.count(name)) return true;
        for (const std::string& prefix : prefixes)
            if (name.starts_with(prefix)) return true;
        return false;
    }
};

DocumentedKeys documentedKeys() {
    DocumentedKeys keys;
    const std::string text =
        readText(std::filesystem::path(TOVRELLE_SOURCE_DIR) / "docs/SETTINGS.md");
    const std::regex row(R"re((?:^|\n)\|\s*`([^`]+)`)re");
    for (std::sregex_iterator match(text.begin(), text.end(), row), end; match != end; ++match) {
        const std::string key = (*match)[1].str();
        const std::size_t angle = key.find('<');
        if (angle == std::string::npos)
            keys.names.insert(key);
        else
            keys.prefixes.push_back(key.substr(0, angle));
    }
    return keys;
}

TEST(SettingsDocument, ListsEveryKeyTheCodeUses) {
    const Found found = keysInCode();
    // The scan itself works: keys of several kinds are found.
    for (const char* known :
         {"ProcessedChangeCount", "PasteNextShortcut", "SyncEnabled", "InsertSeparatorText",
          "SyncServerHost", "BadDataForAttrStr_*", "lastEditBarState", "isSaveToMOCInProgress"})
        EXPECT_TRUE(found.count(known)) << "the scan no longer finds \"" << known << "\"";

    const DocumentedKeys documented = documentedKeys();
    EXPECT_GT(documented.names.size(), 50u) << "docs/SETTINGS.md has no table of keys";
    for (const auto& [key, file] : found)
        EXPECT_TRUE(documented.lists(key))
            << "Settings key \"" << key << "\" (used in " << file
            << ") is not listed in docs/SETTINGS.md: add a row `" << key
            << "` with its type, default, meaning and preferences control.";
}

// The table of key codes in docs/SETTINGS.md, as the key table of the code gives it: the
// text between the two marker lines.
const char* const keyCodesBegin = "<!-- key codes: made from the program's key table -->";
const char* const keyCodesEnd = "<!-- end of key codes -->";

std::string keyCodesTable() {
    std::string text = "| Modifier | Bit |\n| --- | --- |\n";
    const std::pair<const char*, std::uint32_t> modifiers[] = {
        {"Ctrl", platform::modifier::primary},
        {"Shift", platform::modifier::shift},
        {"Alt", platform::modifier::alt},
        {"Super", platform::modifier::super},
    };
    for (const auto& [name, bit] : modifiers)
        text += "| " + std::string(name) + " | " + std::to_string(bit) + " |\n";
    // The code first: the first column of the other tables names settings keys.
    text += "\n| Key code | Key |\n| --- | --- |\n";
    for (const platform::X11Key& key : platform::x11KeyTable())
        text += "| " + std::to_string(key.virtualKeyCode) + " | " + key.name + " |\n";
    return text;
}

// Someone writing a shortcut by hand finds every key code there, and each one right.
// TOVRELLE_UPDATE_DOCS=1 writes the table into the document.
TEST(SettingsDocument, ListsTheKeyCodesOfTheKeyTable) {
    const std::filesystem::path path =
        std::filesystem::path(TOVRELLE_SOURCE_DIR) / "docs/SETTINGS.md";
    std::string text = readText(path);
    const std::size_t begin = text.find(keyCodesBegin);
    const std::size_t end = text.find(keyCodesEnd);
    ASSERT_NE(begin, std::string::npos) << "docs/SETTINGS.md has no line " << keyCodesBegin;
    ASSERT_NE(end, std::string::npos) << "docs/SETTINGS.md has no line " << keyCodesEnd;
    ASSERT_LT(begin, end);
    const std::size_t tableStart = begin + std::string(keyCodesBegin).size() + 1;
    const std::string shown = text.substr(tableStart, end - tableStart);
    const std::string expected = keyCodesTable();
    if (shown != expected && std::getenv("TOVRELLE_UPDATE_DOCS")) {
        text.replace(tableStart, end - tableStart, expected);
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(shown, expected) << "the key codes in docs/SETTINGS.md differ from the key "
                                  "table: run this test with TOVRELLE_UPDATE_DOCS=1";
    // A stored shortcut of the document's example is there to be read.
    EXPECT_NE(shown.find("| 9 | V |"), std::string::npos);
    EXPECT_NE(shown.find("| 118 | F4 |"), std::string::npos);
    EXPECT_NE(shown.find("| Alt | 2048 |"), std::string::npos);
}

// Log lines and window texts say what happens on this system: no text (a literal with a
// space in it; names of keys, classes and record types stay) names another platform's
// services or classes.
TEST(ProgramTexts, NameNoOtherSystemsServices) {
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    const std::regex foreign(
        R"re(iCloud|Core Data|CoreData|CloudKit|NSFileManager|NSPasteboard|NSUserDefaults|App Store|Finder|macOS|Keychain)re");
    for (const SourceFile& file : programSources()) {
        for (std::sregex_iterator match(file.code.begin(), file.code.end(), literal), end;
             match != end; ++match) {
            const std::string text = (*match)[1].str();
            if (text.find(' ') == std::string::npos) continue;
            EXPECT_FALSE(std::regex_search(text, foreign))
                << file.path << ": \"" << text << "\" names another system's service";
        }
    }
}

} // namespace
