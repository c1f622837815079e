// The application blacklist of the preferences: the stored applications with their flags,
// a tick saved at once, and an application added before it ever copied anything.
#include "AppTestSupport.h"
#include "BuildArtifacts.h"
#include "app/AppBlacklistEditor.h"
#include "app/PreferencesWC.h"
#include "model/PasteboardContentsApp.h"
#include "platform/store/Context.h"

#include <gtest/gtest.h>

namespace {

class AppBlacklistTest : public OpenStoreTest {
protected:
    // The flag as a fresh context reads it from the file.
    bool storedFlag(const std::string& bundleID) {
        auto fresh = platform::store::Context::create(opened.store,
                                                      platform::store::ConcurrencyType::mainQueue);
        auto app = PasteboardContentsApp::applicationWithBundleID(bundleID, *fresh);
        return app && app->blacklisted();
    }
};

TEST_F(AppBlacklistTest, ShowsStoredApplicationsAndSavesEachTick) {
    PasteboardContentsApp::createWithName("Editor", "org.example.Editor", {}, context());
    PasteboardContentsApp::createWithName("Vault", "org.example.Vault", {}, context())
        ->setBlacklisted(true);
    PasteboardContentsApp::createWithName("Gone", "org.example.Gone", {}, context())
        ->setTrashDate(platform::Date::now());
    ASSERT_TRUE(context().save());

    AppBlacklistEditor editor(opened.context);
    editor.reloadData();
    QListWidget* list = editor.list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Editor (org.example.Editor)");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);

    list->item(0)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(storedFlag("org.example.Editor"));
    EXPECT_FALSE(storedFlag("org.example.Vault"));
}

TEST_F(AppBlacklistTest, AnApplicationCanBeBlacklistedBeforeItCopies) {
    AppBlacklistEditor editor(opened.context);
    editor.addApplication("org.keepassxc.KeePassXC");
    editor.addApplication("");
    EXPECT_TRUE(storedFlag("org.keepassxc.KeePassXC"));
    ASSERT_EQ(editor.list()->count(), 1);
    EXPECT_EQ(editor.list()->item(0)->checkState(), Qt::Checked);
    editor.addApplication("org.keepassxc.KeePassXC");
    EXPECT_EQ(editor.list()->count(), 1) << "found again, not made twice";
}

// With the store at hand the recording tab offers the list, and it reads the store anew
// each time it comes on screen.
TEST_F(AppBlacklistTest, TheRecordingTabShowsItWhenGivenTheStore) {
    auto defaults = platform::UserDefaults::inMemory();
    EXPECT_EQ(PreferencesWC::create(defaults)->tab(1)->view()->findChild<QWidget*>(
                  "applicationBlacklist"),
              nullptr);
    auto preferences = PreferencesWC::create(defaults, opened.context);
    auto* editor = dynamic_cast<AppBlacklistEditor*>(
        preferences->tab(1)->view()->findChild<QWidget*>("applicationBlacklist"));
    ASSERT_NE(editor, nullptr);
    PasteboardContentsApp::createWithName("Editor", "org.example.Editor", {}, context());
    ASSERT_TRUE(context().save());
    preferences->showWindow();
    preferences->selectTab(1);
    EXPECT_EQ(editor->list()->count(), 1);
    saveArtifact(preferences->window()->grab().toImage(), "preferences-Recording-with-store.png");
}

} // namespace
