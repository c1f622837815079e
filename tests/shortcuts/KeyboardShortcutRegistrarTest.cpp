/*
 * Tests the hot key object that stays registered with the desktop while it lives, and the
 * registrar that installs hot keys under an owner name. HotKeyTest installs a FakeHotKeys as the
 * shared platform hot keys; the fake records registrations and lets a test press, release or block
 * a key and modifier pair. note builds handlers that log their name into ran, so tests check which
 * handler ran and in what order. Installing returns std::nullopt on success and a failure text
 * otherwise.
 */
#include "shortcuts/KeyboardShortcutRegistrar.h"

#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeHotKeys.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::FakeHotKeys;
namespace modifier = platform::modifier;
// primary together with alt, the modifier set most hot keys in these tests use.
constexpr std::uint32_t commandOption = modifier::primary | modifier::alt;

class HotKeyTest : public testing::Test {
protected:
    void SetUp() override { platform::HotKeys::setShared(hotKeys); }
    void TearDown() override { platform::HotKeys::setShared(nullptr); }

    // name is captured by value, so the returned handler stays valid after the caller's string is
    // gone.
    std::function<void()> note(std::string name) {
        return [this, name] { ran.push_back(name); };
    }

    std::shared_ptr<FakeHotKeys> hotKeys = std::make_shared<FakeHotKeys>();
    std::vector<std::string> ran;
};

using GlobalKeyboardShortcutTest = HotKeyTest;

// Registration follows the object's lifetime: it is registered on creation, press and release
// toggle beingPressed and run the two handlers in order, and dropping the last reference
// unregisters.
TEST_F(GlobalKeyboardShortcutTest, LivesRegisteredAndRunsItsBlocks) {
    auto hotKey = GlobalKeyboardShortcut::shortcutWithKeyCode(9, commandOption, note("press"),
                                                              note("release"));
    ASSERT_TRUE(hotKey);
    EXPECT_EQ(hotKey->keyCode(), 9);
    EXPECT_EQ(hotKey->modifierBits(), commandOption);
    EXPECT_TRUE(hotKeys->isRegistered(9, commandOption));

    hotKeys->press(9, commandOption);
    EXPECT_TRUE(hotKey->beingPressed());
    hotKeys->release(9, commandOption);
    EXPECT_FALSE(hotKey->beingPressed());
    EXPECT_EQ(ran, (std::vector<std::string>{"press", "release"}));

    hotKey.reset();
    EXPECT_FALSE(hotKeys->isRegistered(9, commandOption));
}

TEST_F(GlobalKeyboardShortcutTest, ReleaseWithoutBlockOnlyEndsThePress) {
    auto hotKey = GlobalKeyboardShortcut::shortcutWithKeyCode(9, commandOption, note("press"));
    hotKeys->press(9, commandOption);
    hotKeys->release(9, commandOption);
    EXPECT_FALSE(hotKey->beingPressed());
    EXPECT_EQ(ran, std::vector<std::string>{"press"});
}

// shortcutWithKeyCode yields an empty pointer both when the fake holds the pair elsewhere and when
// no shared hot keys are installed.
TEST_F(GlobalKeyboardShortcutTest, IsNothingWhenTheDesktopRefuses) {
    hotKeys->holdElsewhere(9, commandOption);
    EXPECT_FALSE(GlobalKeyboardShortcut::shortcutWithKeyCode(9, commandOption, note("press")));
    platform::HotKeys::setShared(nullptr); // a desktop without hot keys
    EXPECT_FALSE(GlobalKeyboardShortcut::shortcutWithKeyCode(8, commandOption, note("press")));
}

// The handler drops the only reference to its own hot key while running; the rest of the handler
// still runs, and the pair ends unregistered.
TEST_F(GlobalKeyboardShortcutTest, AHandlerMayEndItsOwnHotKey) {
    std::shared_ptr<GlobalKeyboardShortcut> hotKey;
    hotKey = GlobalKeyboardShortcut::shortcutWithKeyCode(9, commandOption, [&] {
        hotKey.reset();
        ran.push_back("press");
    });
    hotKeys->press(9, commandOption);
    EXPECT_EQ(ran, std::vector<std::string>{"press"});
    EXPECT_FALSE(hotKeys->isRegistered(9, commandOption));
}

// The registrar is a fixture member, so it is constructed before SetUp installs the fake hot keys.
class KeyboardShortcutRegistrarTest : public HotKeyTest {
protected:
    KeyboardShortcutRegistrar registrar;
};

// Success is std::nullopt; the owner name given at install is what
// ownerOfGlobalShortcutWithKeyCode reports and what removal must match.
TEST_F(KeyboardShortcutRegistrarTest, InstallsAndRemovesHotKeys) {
    EXPECT_EQ(registrar.installGlobalShortcutWithKeyCode(9, commandOption, note("paste"), "Paste"),
              std::nullopt);
    ASSERT_TRUE(registrar.globalShortcutWithKeyCode(9, commandOption));
    EXPECT_EQ(registrar.ownerOfGlobalShortcutWithKeyCode(9, commandOption), "Paste");
    hotKeys->press(9, commandOption);
    EXPECT_EQ(ran, std::vector<std::string>{"paste"});

    registrar.removeGlobalShortcutWithKeyCode(9, commandOption, "Paste");
    EXPECT_FALSE(registrar.globalShortcutWithKeyCode(9, commandOption));
    EXPECT_FALSE(hotKeys->isRegistered(9, commandOption));
}

// One failure text per cause: a rejected pair, a desktop refusal, another owner's pair, and an
// invalid pair. Key 8 is installed by Copy beforehand, so Paste asking for it gets the
// already-used text. Rejection is per key and modifier pair: 12 with commandOption stays allowed.
TEST_F(KeyboardShortcutRegistrarTest, RefusesWithATextSayingWhy) {
    registrar.rejectShortcutWithKeyCode(12, modifier::primary);
    EXPECT_TRUE(registrar.isRejectedKeyCode(12, modifier::primary));
    EXPECT_FALSE(registrar.isRejectedKeyCode(12, commandOption));
    hotKeys->holdElsewhere(9, commandOption);
    ASSERT_EQ(registrar.installGlobalShortcutWithKeyCode(8, commandOption, note("copy"), "Copy"),
              std::nullopt);

    struct Case {
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        const char* failure;
    } cases[] = {
        {12, modifier::primary, "This shortcut may not be used"},
        {9, commandOption, "Can't install the shortcut"},
        {8, commandOption, "This shortcut is already used by another command"},
        {0, 0, "Invalid shortcut"},                  // a letter
        {29, 0, "Invalid shortcut"},                 // a digit
        {49, 0, "Invalid shortcut"},                 // Space
        {36, 0, "Invalid shortcut"},                 // Return
        {48, 0, "Invalid shortcut"},                 // Tab
        {0, modifier::capsLock, "Invalid shortcut"}, // caps lock is no modifier to hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        EXPECT_EQ(registrar.installGlobalShortcutWithKeyCode(c.keyCode, c.modifiers, note("paste"),
                                                             "Paste"),
                  c.failure);
    }
    // Nothing of it reached the desktop, and the copy hot key is still the copy command's.
    EXPECT_EQ(hotKeys->registrations().size(), 1u);
    hotKeys->press(8, commandOption);
    EXPECT_EQ(ran, std::vector<std::string>{"copy"});
}

// Function keys are valid bare or with Shift alone, and they install. A letter with Shift, with or
// without caps lock, is invalid, and so is Escape bare, while Shift with alt, super alone or
// primary alone make a valid pair.
TEST_F(KeyboardShortcutRegistrarTest, OnlyFunctionKeysGoWithoutControlOptionOrCommand) {
    for (std::uint16_t functionKey : {122, 96, 111, 80}) { // F1, F5, F12, F19
        EXPECT_TRUE(KeyboardShortcutRegistrar::isValidGlobalShortcut(functionKey, 0));
        EXPECT_TRUE(KeyboardShortcutRegistrar::isValidGlobalShortcut(functionKey, modifier::shift));
        EXPECT_EQ(registrar.installGlobalShortcutWithKeyCode(functionKey, 0, note("f"), "F"),
                  std::nullopt);
    }
    struct Case {
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        bool valid;
    };
    const Case cases[] = {
        {0, modifier::shift, false},                      // Shift-A: every capital A
        {0, modifier::shift | modifier::capsLock, false}, // caps lock is no modifier either
        {53, 0, false},                                   // Escape
        {0, modifier::shift | modifier::alt, true},
        {49, modifier::super, true},
        {9, modifier::primary, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyCode << " with " << c.modifiers);
        EXPECT_EQ(KeyboardShortcutRegistrar::isValidGlobalShortcut(c.keyCode, c.modifiers),
                  c.valid);
    }
    // The refused install returns the public constant invalidText, and the pair never reaches the
    // fake.
    EXPECT_EQ(registrar.installGlobalShortcutWithKeyCode(0, modifier::shift, note("a"), "A"),
              KeyboardShortcutRegistrar::invalidText);
    EXPECT_FALSE(hotKeys->isRegistered(0, modifier::shift));
}

// Removing under a different owner name is ignored: the pair stays registered and still runs the
// first owner's handler.
TEST_F(KeyboardShortcutRegistrarTest, AnotherCommandCanNeitherTakeNorRemoveAHotKey) {
    ASSERT_EQ(registrar.installGlobalShortcutWithKeyCode(9, commandOption, note("paste"), "Paste"),
              std::nullopt);
    registrar.removeGlobalShortcutWithKeyCode(9, commandOption, "Copy");
    EXPECT_TRUE(hotKeys->isRegistered(9, commandOption));
    hotKeys->press(9, commandOption);
    EXPECT_EQ(ran, std::vector<std::string>{"paste"});
}

// Installing the same pair again under the same owner swaps the handler while the desktop keeps a
// single registration.
TEST_F(KeyboardShortcutRegistrarTest, TheOwnerInstallingAgainReplacesTheHandler) {
    ASSERT_EQ(registrar.installGlobalShortcutWithKeyCode(9, commandOption, note("old"), "Paste"),
              std::nullopt);
    EXPECT_EQ(registrar.installGlobalShortcutWithKeyCode(9, commandOption, note("new"), "Paste"),
              std::nullopt);
    EXPECT_EQ(hotKeys->registrations().size(), 1u);
    hotKeys->press(9, commandOption);
    EXPECT_EQ(ran, std::vector<std::string>{"new"});
}

} // namespace
