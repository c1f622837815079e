/*
 * Checks how, before a paste, the focus moves between this program's queue window and the target
 * application's window, through a fake activator installed as the shared one.
 * prepareFrontmostAppForPaste returns whether it activated the target window. It does so when the
 * queue window is key. For applications matching a clipboard-owner entry, it first activates the
 * queue window even when that window isn't key. Applications that take keystrokes while inactive
 * keep the focus where it is. Both lists start from built-ins adjusted by user defaults, and each
 * instance reads each setting once, at its first use rather than at construction.
 */
#include "capture/pasting/PasteFocusHandOver.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/fake/FakeWindowActivator.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using platform::FakeWindowActivator;
using platform::UserDefaults;
using platform::Value;
using platform::WindowID;
using Windows = std::vector<WindowID>;

// Fixed IDs let a test compare the exact order of activations: the queue window's, then the
// target's.
constexpr WindowID queueWindow{7};
constexpr WindowID frontWindow{42};

class PasteFocusHandOverTest : public testing::Test {
protected:
    void SetUp() override { platform::WindowActivator::setShared(activator); }
    void TearDown() override { platform::WindowActivator::setShared(nullptr); }

    bool prepare(bool queueWindowIsKey, const char* bundleID) {
        // The target is always frontWindow; only the key state and the bundle ID vary between
        // calls.
        return handOver.prepareFrontmostAppForPaste(queueWindowIsKey, {bundleID, frontWindow},
                                                    queueWindow);
    }

    // SetUp installs this activator as the shared one. Tests that swap in a new activator must
    // install it too, as they do.
    std::shared_ptr<FakeWindowActivator> activator = std::make_shared<FakeWindowActivator>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    PasteFocusHandOver handOver{defaults};
};

TEST_F(PasteFocusHandOverTest, HandsTheFocusBackOnlyWhenTheQueueWindowHasIt) {
    // When the queue window isn't key, the target already has the focus, so nothing is activated
    // and false comes back.
    EXPECT_FALSE(prepare(false, "org.gnome.TextEditor"));
    EXPECT_TRUE(activator->activated().empty());

    EXPECT_TRUE(prepare(true, "org.gnome.TextEditor"));
    EXPECT_EQ(activator->activated(), Windows{frontWindow});
}

TEST_F(PasteFocusHandOverTest, ClipboardOwnersSeeTheFocusComeBackEvenFromElsewhere) {
    for (const char* owner :
         {"org.libreoffice.LibreOffice", "libreoffice", "LibreOffice-Writer.java",
          "org.netbeans.IDE", "com.microsoft.rdc.mac"}) {
        SCOPED_TRACE(owner);
        // A new activator per identifier keeps each row's list to that row's two activations. One
        // dot-separated part matching an entry, ignoring case, is enough, while an entry that
        // itself has dots matches only the whole identifier.
        activator = std::make_shared<FakeWindowActivator>();
        platform::WindowActivator::setShared(activator);
        EXPECT_TRUE(prepare(false, owner));
        EXPECT_EQ(activator->activated(), (Windows{queueWindow, frontWindow}));
    }
    // Parts count only whole: "libreoffice-writer" is no part "libreoffice".
    activator = std::make_shared<FakeWindowActivator>();
    platform::WindowActivator::setShared(activator);
    EXPECT_FALSE(prepare(false, "libreoffice-writer"));
    // The entry with dots needs the whole identifier, so this shorter one doesn't match.
    EXPECT_FALSE(prepare(false, "com.microsoft.rdc"));
    EXPECT_TRUE(activator->activated().empty());
}

TEST_F(PasteFocusHandOverTest, TheOwnerListFollowsTheSettingAsReadFirst) {
    defaults->set("ClipboardOwningAppBundleIDParts",
                  Value::Array{"-java", "MyApp", 12, "-NetBeans"});
    EXPECT_EQ(handOver.clipboardOwningAppBundleIDParts(),
              (std::set<std::string>{"exml", "syncrosvnclient", "sqldeveloper", "myapp",
                                     "com.microsoft.rdc.mac", "libreoffice"}));
    // With java removed this identifier no longer matches, and nothing is activated. MYAPP matches
    // because the comparison ignores case.
    EXPECT_FALSE(prepare(false, "com.example.java"));
    EXPECT_TRUE(prepare(false, "org.example.MYAPP"));

    // Later changes wait for the next start of the program.
    defaults->set("ClipboardOwningAppBundleIDParts", Value::Array{"Other"});
    EXPECT_FALSE(handOver.clipboardOwningAppBundleIDParts().contains("other"));
}

TEST_F(PasteFocusHandOverTest, ApplicationsThatTakeKeystrokesInactiveKeepTheFocusWhereItIs) {
    // This identifier is in the built-in list of applications that take keystrokes while inactive,
    // so no focus moves and false returns even with the queue window key. Its lowercased form
    // isn't in the list, so that lookup is case-sensitive.
    EXPECT_FALSE(prepare(true, "com.adobe.Acrobat.Pro"));
    EXPECT_TRUE(activator->activated().empty());
    EXPECT_TRUE(prepare(true, "com.adobe.acrobat.pro")); // matched exactly

    PasteFocusHandOver adjusted(defaults);
    // The instance was built before this setting yet reads it at its first query. A false entry
    // overrides a built-in one, and a true entry adds one.
    defaults->set(
        "AppsAcceptKeystrokesWhenInactive",
        Value::Dictionary{{"com.adobe.Acrobat.Pro", false}, {"org.example.Viewer", true}});
    EXPECT_TRUE(adjusted.acceptsKeystrokesWhenInactive("org.example.Viewer"));
    EXPECT_FALSE(adjusted.acceptsKeystrokesWhenInactive("com.adobe.Acrobat.Pro"));
    defaults->removeObject("AppsAcceptKeystrokesWhenInactive"); // read once
    EXPECT_TRUE(adjusted.acceptsKeystrokesWhenInactive("org.example.Viewer"));

    // A clipboard owner that takes keystrokes inactive gets this program's window only.
    defaults->set("AppsAcceptKeystrokesWhenInactive", Value::Dictionary{{"org.libreoffice", true}});
    PasteFocusHandOver owner(defaults);
    activator = std::make_shared<FakeWindowActivator>();
    platform::WindowActivator::setShared(activator);
    // The owner rule activates the queue window, and then the inactive-keystroke rule leaves the
    // target window alone, so false returns.
    EXPECT_FALSE(
        owner.prepareFrontmostAppForPaste(true, {"org.libreoffice", frontWindow}, queueWindow));
    EXPECT_EQ(activator->activated(), Windows{queueWindow});
}

} // namespace
