// The clippings' own shortcuts: one clipping per shortcut, told apart by key code and
// modifiers, announced at every change, and taken away by the trash.

#include "capture/pasting/PasteboardContentsShortcutController.h"
#include "capture/queue/POTrash.h"
#include "platform/base/NotificationCenter.h"
#include "tests/capture/DisplayListsTestSupport.h"

#include <any>

namespace {

class ClippingShortcutsTest : public DisplayListsTest {
protected:
    void SetUp() override {
        DisplayListsTest::SetUp();
        observation = platform::NotificationCenter::defaultCenter().addObserver(
            "", &shortcuts, [this](const platform::Notification& notification) {
                const bool inserted =
                    notification.name ==
                    PasteboardContentsShortcutController::shortcutMapEntryInsertedNotification;
                const auto& clipping = std::any_cast<const std::shared_ptr<PasteboardContents>&>(
                    notification.userInfo.at(inserted ? "newContents" : "oldContents"));
                heard.push_back(
                    (inserted ? "+" : "-") +
                    std::any_cast<std::string>(notification.userInfo.at("rawShortcut")) + " " +
                    clipping->name().value_or(""));
            });
    }
    void TearDown() override {
        observation.reset();
        DisplayListsTest::TearDown();
    }

    // The owner's name of each shortcut key, in key order.
    std::vector<std::string> owners() const {
        std::vector<std::string> names;
        for (const auto& [key, clipping] : shortcuts.shortcutMap())
            names.push_back(key + " " + clipping->name().value_or(""));
        return names;
    }
    std::vector<std::string> takeHeard() { return std::exchange(heard, {}); }

    PasteboardContentsShortcutController& shortcuts =
        PasteboardContentsShortcutController::shared();
    platform::ObserverToken observation;
    std::vector<std::string> heard;
};

TEST_F(ClippingShortcutsTest, KeysAreKeyCodesAndModifiersNotWhatTheShortcutReads) {
    const struct {
        const char* raw;
        const char* key;
    } cases[] = {
        {"KCM:(18,256)", "KCM:(18,256)"},  // Ctrl+1 of the main row
        {"KCM:(83,256)", "KCM:(83,256)"},  // Ctrl+1 of the keypad
        {"KCM:(18,1280)", "KCM:(18,256)"}, // caps lock is no part of a shortcut
        {"F", "F"},
        {"Ctrl+1", "Ctrl+1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteboardContentsShortcutController::shortcutKey(c.raw), c.key) << c.raw;
}

TEST_F(ClippingShortcutsTest, AShortcutBelongsToOneClippingAndEveryChangeIsAnnounced) {
    auto main = make(named("main").shortcut("KCM:(18,256)"));
    auto keypad = make(named("keypad").shortcut("KCM:(83,256)"));
    auto plain = make(named("plain"));
    save();
    shortcuts.syncShortcutsFromMOC(opened.context);
    EXPECT_EQ(owners(), (std::vector<std::string>{"KCM:(18,256) main", "KCM:(83,256) keypad"}));
    EXPECT_EQ(takeHeard(),
              (std::vector<std::string>{"+KCM:(18,256) main", "+KCM:(83,256) keypad"}));

    // Taken from the clipping that had it; the keypad's Ctrl+1 stays where it is.
    shortcuts.assignShortcut("KCM:(18,256)", *plain);
    EXPECT_EQ(takeHeard(), (std::vector<std::string>{"-KCM:(18,256) main", "+KCM:(18,256) plain"}));
    EXPECT_FALSE(main->shortcut());
    EXPECT_EQ(plain->shortcut(), "KCM:(18,256)");
    save();
    EXPECT_EQ(owners(), (std::vector<std::string>{"KCM:(18,256) plain", "KCM:(83,256) keypad"}));
    EXPECT_EQ(takeHeard(), std::vector<std::string>{});

    // Nothing to remove: nothing changes, nothing is said.
    shortcuts.assignShortcut(std::nullopt, *main);
    shortcuts.assignShortcut("", *main);
    EXPECT_EQ(takeHeard(), std::vector<std::string>{});

    // Text that isn't a stored shortcut is kept and keyed as it is.
    shortcuts.assignShortcut("F", *main);
    EXPECT_EQ(main->shortcut(), "F");
    EXPECT_EQ(shortcuts.rawShortcuts().at("F"), "F");
    EXPECT_EQ(takeHeard(), std::vector<std::string>{"+F main"});

    // A change made straight in the store shows in the maps too.
    keypad->setShortcut(std::nullopt);
    save();
    EXPECT_EQ(owners(), (std::vector<std::string>{"F main", "KCM:(18,256) plain"}));
    EXPECT_EQ(takeHeard(), std::vector<std::string>{"-KCM:(83,256) keypad"});
}

TEST_F(ClippingShortcutsTest, TheTrashTakesTheShortcutAndARestoreDoesNotBringItBack) {
    auto memo = make(named("memo").shortcut("KCM:(40,256)"));
    auto other = make(named("other").shortcut("KCM:(40,768)"));
    auto later = make(named("later"));
    save();
    shortcuts.syncShortcutsFromMOC(opened.context);
    takeHeard();

    trashPOs({memo}, true);
    EXPECT_FALSE(memo->shortcut());
    EXPECT_EQ(takeHeard(), std::vector<std::string>{"-KCM:(40,256) memo"});
    EXPECT_EQ(owners(), std::vector<std::string>{"KCM:(40,768) other"});

    untrashPOs({memo}, true);
    EXPECT_FALSE(memo->shortcut());
    EXPECT_EQ(owners(), std::vector<std::string>{"KCM:(40,768) other"});
    EXPECT_EQ(takeHeard(), std::vector<std::string>{});

    // The freed shortcut is anybody's, with nothing to take from the restored clipping.
    shortcuts.assignShortcut("KCM:(40,256)", *later);
    save();
    EXPECT_EQ(takeHeard(), std::vector<std::string>{"+KCM:(40,256) later"});
    EXPECT_EQ(owners(), (std::vector<std::string>{"KCM:(40,256) later", "KCM:(40,768) other"}));
}

} // namespace
