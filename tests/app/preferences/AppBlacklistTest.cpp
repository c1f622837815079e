// The application blacklist of the preferences: the stored applications with their flags,
// a tick saved at once, and an application added before it ever copied anything.
#include "app/preferences/AppBlacklistEditor.h"
#include "app/preferences/PreferencesWC.h"
#include "model/PasteboardContentsApp.h"
#include "platform/store/Context.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/BuildArtifacts.h"

#include <functional>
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

// While the user works in the list its rows stay put: an added application joins at the
// end, and the list is sorted again only when the tab is shown again.
TEST_F(AppBlacklistTest, RowsKeepTheirPlaceUntilTheTabIsShownAgain) {
    for (const char* name : {"Mousepad", "Terminal"})
        PasteboardContentsApp::createWithName(name, std::string("org.example.") + name, {},
                                              context());
    ASSERT_TRUE(context().save());
    auto preferences = PreferencesWC::create(platform::UserDefaults::inMemory(), opened.context);
    auto* editor = dynamic_cast<AppBlacklistEditor*>(
        preferences->tab(1)->view()->findChild<QWidget*>("applicationBlacklist"));
    ASSERT_NE(editor, nullptr);
    preferences->selectTab(1);
    preferences->showWindow();
    auto rows = [&] {
        std::vector<std::string> names;
        for (int row = 0; row < editor->list()->count(); ++row)
            names.push_back(editor->list()->item(row)->text().section(' ', 0, 0).toStdString());
        return names;
    };
    ASSERT_EQ(rows(), (std::vector<std::string>{"Mousepad", "Terminal"}));

    editor->list()->item(1)->setCheckState(Qt::Checked);
    editor->addApplication("Editor");
    editor->addApplication("org.example.Mousepad");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Mousepad", "Terminal", "Editor"}));
    EXPECT_EQ(editor->list()->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(storedFlag("org.example.Mousepad"));
    EXPECT_TRUE(storedFlag("org.example.Terminal"));

    preferences->selectTab(0);
    preferences->selectTab(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Editor", "Mousepad", "Terminal"}));
}

// While shown the list follows the store: an application that copies for the first time
// joins at the end, a flag changed elsewhere shows, a trashed application leaves; the other
// rows keep their place.
TEST_F(AppBlacklistTest, TheListFollowsTheStoreWhileShown) {
    for (const char* name : {"Mousepad", "Terminal"})
        PasteboardContentsApp::createWithName(name, std::string("org.example.") + name, {},
                                              context());
    ASSERT_TRUE(context().save());
    auto preferences = PreferencesWC::create(platform::UserDefaults::inMemory(), opened.context);
    auto* editor = dynamic_cast<AppBlacklistEditor*>(
        preferences->tab(1)->view()->findChild<QWidget*>("applicationBlacklist"));
    ASSERT_NE(editor, nullptr);
    preferences->selectTab(1);
    preferences->showWindow();
    const auto rows = [&] {
        std::vector<std::string> shown;
        for (int row = 0; row < editor->list()->count(); ++row)
            shown.push_back(editor->list()->item(row)->text().section(' ', 0, 0).toStdString() +
                            (editor->list()->item(row)->checkState() == Qt::Checked ? "+" : ""));
        return shown;
    };
    ASSERT_EQ(rows(), (std::vector<std::string>{"Mousepad", "Terminal"}));

    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> shown;
    } steps[] = {
        {"a new application copies",
         [&] { PasteboardContentsApp::createWithName("Abiword", "abiword", {}, context()); },
         {"Mousepad", "Terminal", "Abiword"}},
        {"blacklisted elsewhere",
         [&] {
             PasteboardContentsApp::applicationWithBundleID("org.example.Mousepad", context())
                 ->setBlacklisted(true);
         },
         {"Mousepad+", "Terminal", "Abiword"}},
        {"trashed",
         [&] {
             PasteboardContentsApp::applicationWithBundleID("org.example.Terminal", context())
                 ->setTrashDate(platform::Date::now());
         },
         {"Mousepad+", "Abiword"}},
        {"deleted",
         [&] {
             context().deleteObject(
                 PasteboardContentsApp::applicationWithBundleID("abiword", context()));
         },
         {"Mousepad+"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(context().save());
        EXPECT_EQ(rows(), step.shown);
    }
    // A tick still reaches the right application.
    editor->list()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(storedFlag("org.example.Mousepad"));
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
    // With the list the tab still fits a 768-pixel screen with a panel and a title bar.
    EXPECT_LE(preferences->window()->height(), 768 - 24 - 48);
    saveArtifact(preferences->window()->grab().toImage(), "preferences-Recording-with-store.png");
}

} // namespace
