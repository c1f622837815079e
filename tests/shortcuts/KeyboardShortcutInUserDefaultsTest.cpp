/*
 * Tests the wrapper that keeps one keyboard shortcut as text under the "PasteNextShortcut" key of
 * an in-memory UserDefaults, in the form KCM:(keyCode,modifiers) with decimal numbers. The fixture
 * creates the wrapper over its defaults and counts change reports. Each test writes through the
 * wrapper or straight into the defaults, then checks the text, the parsed pair and the count.
 * Creating the wrapper also moves a legacy pair of separate key-code and modifiers entries into
 * the text form.
 */
#include "shortcuts/KeyboardShortcutInUserDefaults.h"

#include "platform/base/UserDefaults.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::UserDefaults;
using platform::Value;

class KeyboardShortcutInUserDefaultsTest : public testing::Test {
protected:
    // Creates the wrapper over whatever defaults holds at the call, so a test that replaces
    // defaults first gets a wrapper over the new store; every change report increments changes.
    std::shared_ptr<KeyboardShortcutInUserDefaults> makeStored() {
        auto stored = KeyboardShortcutInUserDefaults::create(defaults, "PasteNextShortcut");
        stored->setOnChangedShortcut([this] { ++changes; });
        return stored;
    }

    std::optional<std::string> storedText() const {
        return defaults->stringForKey("PasteNextShortcut");
    }

    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    int changes = 0;
};

TEST_F(KeyboardShortcutInUserDefaultsTest, SavesAndRetrievesTheTextForm) {
    auto stored = makeStored();
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    // Nothing is stored yet, so retrieval fails; the out parameters are not checked then.
    EXPECT_FALSE(stored->retrieveKeyCode(keyCode, modifiers));

    stored->saveKeyCode(9, 0x100);
    // The modifiers 0x100 are written as decimal 256.
    EXPECT_EQ(storedText(), "KCM:(9,256)");
    ASSERT_TRUE(stored->retrieveKeyCode(keyCode, modifiers));
    EXPECT_EQ(keyCode, 9);
    EXPECT_EQ(modifiers, 0x100u);

    // The removed marker is handed back as it is.
    stored->saveKeyCode(65535, 0);
    ASSERT_TRUE(stored->retrieveKeyCode(keyCode, modifiers));
    EXPECT_EQ(keyCode, 65535);

    // Text not in the KCM form does not parse, so retrieval reports false.
    defaults->set("PasteNextShortcut", "Command-V");
    EXPECT_FALSE(stored->retrieveKeyCode(keyCode, modifiers));
}

// A report fires only when the stored text changes: an equal rewrite is silent, while the
// wrapper's own write, a foreign write and a removal each count once, and writes to other keys are
// ignored.
TEST_F(KeyboardShortcutInUserDefaultsTest, ReportsEachChangeOfTheStoredTextOnce) {
    defaults->set("PasteNextShortcut", "KCM:(9,256)");
    auto stored = makeStored();
    EXPECT_EQ(stored->lastStoredShortcut(), "KCM:(9,256)");

    stored->saveKeyCode(9, 0x100); // the same text again
    EXPECT_EQ(changes, 0);

    stored->saveKeyCode(8, 0x100); // this object's own write is a change too
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stored->lastStoredShortcut(), "KCM:(8,256)");

    defaults->set("PasteNextShortcut", "KCM:(7,256)"); // a write from elsewhere
    EXPECT_EQ(changes, 2);

    defaults->removeObject("PasteNextShortcut");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(stored->lastStoredShortcut(), std::nullopt);

    defaults->set("OtherShortcut", "KCM:(1,256)");
    EXPECT_EQ(changes, 3);
}

// Once the last reference is gone, the change callback must not run, so the counter stays at zero.
TEST_F(KeyboardShortcutInUserDefaultsTest, StopsReportingWhenReleased) {
    auto stored = makeStored();
    stored.reset();
    defaults->set("PasteNextShortcut", "KCM:(9,256)");
    EXPECT_EQ(changes, 0);
}

// The report runs on the writer thread while it runs: after join, reportedOn already holds the
// writer's id.
TEST_F(KeyboardShortcutInUserDefaultsTest, ReportsChangesMadeOnOtherThreadsOnThoseThreads) {
    auto stored = makeStored();
    std::thread::id reportedOn;
    // Replaces the counting callback installed by makeStored.
    stored->setOnChangedShortcut([&] { reportedOn = std::this_thread::get_id(); });
    std::thread writer([&] { defaults->set("PasteNextShortcut", "KCM:(9,256)"); });
    const std::thread::id writerId = writer.get_id();
    writer.join();
    EXPECT_EQ(reportedOn, writerId);
}

// The legacy pair moves only when both entries exist: it then overwrites any text, valid or not,
// and both legacy entries are removed. A lone entry of either kind is left in place, and the text
// is untouched. Values may be numbers or numeric texts and are cut to the stored widths: 70000
// becomes 70000 - 65536 = 4464, and 4294967552 = 2^32 + 256 becomes 256.
TEST_F(KeyboardShortcutInUserDefaultsTest, MovesALegacyPairIntoTheTextForm) {
    struct Case {
        const char* name;
        std::optional<Value> keyCode;
        std::optional<Value> modifiers;
        std::optional<Value> text;
        std::optional<std::string> textAfter;
        bool legacyRemoved;
    } cases[] = {
        {"pair without text", 9, 256, std::nullopt, "KCM:(9,256)", true},
        {"pair over another text", 9, 256, "KCM:(8,4096)", "KCM:(9,256)", true},
        {"pair over a broken text", 9, 256, "garbage", "KCM:(9,256)", true},
        {"pair as texts", "9", "256", std::nullopt, "KCM:(9,256)", true},
        {"pair cut to the stored widths", 70000, 4294967552, std::nullopt, "KCM:(4464,256)", true},
        {"key code alone", 9, std::nullopt, "KCM:(8,4096)", "KCM:(8,4096)", false},
        {"modifiers alone", std::nullopt, 256, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store per case, filled before makeStored so the wrapper sees only this case's
        // entries.
        defaults = UserDefaults::inMemory();
        if (c.keyCode) defaults->set("PasteNextShortcutKeyCode", *c.keyCode);
        if (c.modifiers) defaults->set("PasteNextShortcutModifiers", *c.modifiers);
        if (c.text) defaults->set("PasteNextShortcut", *c.text);

        auto stored = makeStored();
        EXPECT_EQ(storedText(), c.textAfter);
        EXPECT_EQ(stored->lastStoredShortcut(), c.textAfter);
        const bool keyCodeLeft = defaults->object("PasteNextShortcutKeyCode").has_value();
        const bool modifiersLeft = defaults->object("PasteNextShortcutModifiers").has_value();
        EXPECT_EQ(keyCodeLeft, c.keyCode && !c.legacyRemoved);
        EXPECT_EQ(modifiersLeft, c.modifiers && !c.legacyRemoved);
    }
}

// When the legacy pair equals what the existing text parses to, the text key gets no write at all,
// yet both legacy entries are still removed.
TEST_F(KeyboardShortcutInUserDefaultsTest, LegacyPairMatchingTheTextWritesNothing) {
    defaults->set("PasteNextShortcutKeyCode", 9);
    defaults->set("PasteNextShortcutModifiers", 256);
    // Spaces make the text differ from what a write would store, so a write would show.
    defaults->set("PasteNextShortcut", "KCM:( 9, 256)");
    int textWrites = 0;
    platform::ObserverToken token =
        defaults->addObserver("PasteNextShortcut", [&](const std::string&) { ++textWrites; });

    // The wrapper is dropped at once; the migration is done during creation.
    makeStored();
    EXPECT_EQ(textWrites, 0);
    EXPECT_EQ(storedText(), "KCM:( 9, 256)");
    EXPECT_FALSE(defaults->object("PasteNextShortcutKeyCode"));
    EXPECT_FALSE(defaults->object("PasteNextShortcutModifiers"));
}

} // namespace
