/*
 * Exercises the application and list entities of the clipping store on the store opened by
 * OpenStoreTest. For applications it covers finding or creating them by identifier, by name and
 * from a desktop entry file, their scaled icons, removal of unused ones and copying properties
 * between them. For lists it covers live counts, sync-relevant changes, cloning and deletion. An
 * identifier match wins over the name, and applications without one are matched by name. Clippings
 * made by insertClipping link the two entity kinds, and some tests save first so that later checks
 * see only the changes made after.
 */
#include "ModelTestSupport.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/fake/FakeIconTheme.h"
#include "platform/image/QtImage.h"

#include <QImage>

using platform::Date;

namespace {

// One-colored square of the given side, used to check that stored icons are scaled to the row
// size.
platform::Image squareIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return platform::QtImage::image(image);
}

class AppsAndListsTest : public OpenStoreTest {
protected:
};

TEST_F(AppsAndListsTest, ApplicationsWithoutIdentifierAreToldApartByName) {
    auto editor =
        PasteboardContentsApp::findOrCreateApplication("Editor", std::nullopt, {}, context());
    // An empty string is stored as no identifier, so Terminal is matched by name like Editor.
    auto terminal = PasteboardContentsApp::findOrCreateApplication("Terminal", "", {}, context());
    EXPECT_NE(editor, terminal);
    EXPECT_FALSE(terminal->bundleID()) << "an empty identifier is none";
    // Same name and no identifier returns the existing object instead of creating another.
    EXPECT_EQ(PasteboardContentsApp::findOrCreateApplication("Editor", std::nullopt, {}, context()),
              editor);
    auto known = PasteboardContentsApp::findOrCreateApplication("Files", "org.gnome.Nautilus",
                                                                squareIcon(64), context());
    // A 64-pixel icon is stored at 20 x 20.
    EXPECT_EQ(known->icon().size(), (platform::Size{20, 20}));
    // The identifier match returns Files even though the name given differs.
    EXPECT_EQ(PasteboardContentsApp::findOrCreateApplication("Renamed", "org.gnome.Nautilus", {},
                                                             context()),
              known);
    EXPECT_EQ(PasteboardContentsApp::applicationWithName("Editor", std::nullopt, context()),
              editor);
    // A name lookup without an identifier does not find Files, which has an identifier.
    EXPECT_FALSE(PasteboardContentsApp::applicationWithName("Files", std::nullopt, context()));
}

TEST_F(AppsAndListsTest, ApplicationOfADesktopEntry) {
    std::string path = folder.writeFile(
        "org.example.Notes.desktop", "[Desktop Entry]\nName[de]=Notizen\nName=Notes\nExec=notes\n");
    auto app = PasteboardContentsApp::findOrCreateApplicationAtURL(platform::URL::fileURL(path),
                                                                   context());
    EXPECT_EQ(app->name(), "Notes");
    EXPECT_EQ(app->bundleID(), "org.example.Notes");
}

// An application made from its desktop entry has the icon the entry names, at the size the
// rows draw (the entry's own group only), or none when the desktop has no such icon.
TEST_F(AppsAndListsTest, ApplicationOfADesktopEntryHasItsIcon) {
    // The fake theme has one 48-pixel icon; it serves as the shared theme for this test and is
    // removed at the end.
    auto theme = std::make_shared<platform::FakeIconTheme>();
    theme->addIcon("org.example.notes", 48, *squareIcon(48).encode(platform::ImageFormat::png));
    platform::IconTheme::setShared(theme);
    struct Case {
        const char* file;
        const char* entry;
        bool hasIcon;
    };
    // Only an Icon key in the Desktop Entry group counts. The third case names a known icon only
    // in an action group and gets none, and the second names an icon the theme lacks.
    const Case cases[] = {
        {"org.example.Notes.desktop",
         "[Desktop Entry]\nName=Notes\nIcon=org.example.notes\n\n[Desktop Action New]\n"
         "Icon=other\n",
         true},
        {"org.example.Sketch.desktop", "[Desktop Entry]\nName=Sketch\nIcon=unknown.icon\n", false},
        {"org.example.Plain.desktop",
         "[Desktop Entry]\nName=Plain\n[Desktop Action New]\nIcon=org.example.notes\n", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.file);
        auto app = PasteboardContentsApp::findOrCreateApplicationAtURL(
            platform::URL::fileURL(folder.writeFile(each.file, each.entry)), context());
        ASSERT_TRUE(app);
        EXPECT_EQ(!app->icon().isNull(), each.hasIcon);
        if (each.hasIcon) {
            EXPECT_EQ(app->icon().size(), (platform::Size{20, 20}));
        }
    }
    platform::IconTheme::setShared(nullptr);
}

TEST_F(AppsAndListsTest, UnusedApplicationsGoUnlessBlacklisted) {
    auto used = PasteboardContentsApp::createWithName("Used", "u", {}, context());
    insertClipping(context())->setApplication(used);
    auto blocked = PasteboardContentsApp::createWithName("Blocked", "b", {}, context());
    blocked->setBlacklisted(true);
    auto unused = PasteboardContentsApp::createWithName("Unused", "n", {}, context());
    auto unflagged = PasteboardContentsApp::createWithName("Unflagged", "f", {}, context());
    // Replaces the flag with an empty value, like a record in which it was never set.
    unflagged->setValue("blacklisted", platform::Value());
    // Deletes each application with no clipping that is not blacklisted, then saves.
    PasteboardContentsApp::deleteUnusedAppsInMOC(context());
    EXPECT_FALSE(context().hasChanges()) << "saved";
    EXPECT_FALSE(used->isDeleted());
    EXPECT_FALSE(blocked->isDeleted());
    EXPECT_TRUE(unused->isDeleted());
    EXPECT_TRUE(unflagged->isDeleted()) << "a missing flag counts as not blacklisted";
}

TEST_F(AppsAndListsTest, NewApplicationsAreStoredAsNotBlacklisted) {
    auto app = PasteboardContentsApp::createWithName("A", std::nullopt, {}, context());
    ASSERT_FALSE(saveOrError(context(), "test"));
    // Refreshing without merging reloads the object from the store, so the value checked is the
    // one that was saved.
    context().refresh(*app, false);
    EXPECT_TRUE(app->value("blacklisted").isBool());
}

TEST_F(AppsAndListsTest, CopiesKeepAnIconOfTheSamePixels) {
    auto original = PasteboardContentsApp::createWithName("A", "a", squareIcon(20), context());
    original->setBlacklisted(true);
    auto copy = PasteboardContentsApp::createWithName("B", "b", squareIcon(20), context());
    platform::Image before = copy->icon();
    copy->setPropertiesFrom(*original);
    // Both icons come from squareIcon(20), so the pixels are equal and the copy keeps the image it
    // already had.
    EXPECT_TRUE(copy->icon().isSameImageAs(before));
    EXPECT_EQ(copy->name(), "A");
    EXPECT_TRUE(copy->blacklisted());
    // The description is built from the name copied from the original.
    EXPECT_EQ(copy->userDescription(), "App object 'A'");
}

TEST_F(AppsAndListsTest, ListsCountTheirLiveClippings) {
    auto list = PasteboardContentsList::createWithName("Work", {}, context());
    EXPECT_EQ(list->rankInList(), PasteboardContents::rankForCreationDate(list->creationDate()));
    auto other = PasteboardContentsList::createWithName("Home", {}, context());
    other->setTrashDate(Date::now());
    std::vector<std::shared_ptr<PasteboardContents>> clippings;
    // Creation dates 100, 99, 98 and 97: the first three go into Work, the fourth into the trashed
    // Home, and then the one at 100 is trashed.
    for (int index = 0; index < 4; ++index) {
        auto clipping = insertClipping(context());
        clipping->setCreationDate(Date::fromSecondsSince1970(100 - index));
        clipping->setList(index < 3 ? list : other);
        clippings.push_back(clipping);
    }
    clippings[0]->setTrashDate(Date::now());
    ASSERT_FALSE(saveOrError(context(), "test"));
    // Work's live clippings are the ones at 99 and 98.
    EXPECT_EQ(PasteboardContentsList::liveCountInList(*list, context()), 2u);
    // Three: the two live in Work plus the one in Home, which still counts even though its list is
    // trashed.
    EXPECT_EQ(PasteboardContentsList::liveCountInAllStarredListsInMOC(context()), 3u);
    // The oldest live clipping in Work is the one created at 98, since the one at 100 is trashed.
    EXPECT_EQ(PasteboardContentsList::oldestLiveCount(1, "creationDate", *list, context()),
              PasteboardContentsList::Clippings{clippings[2]});
    // Home is trashed, which leaves Work as the oldest living list.
    EXPECT_EQ(PasteboardContentsList::oldestAliveInMOC(context()), list);
    // A lookup by name still finds a trashed list.
    EXPECT_EQ(PasteboardContentsList::listsNamed("Home", context()),
              PasteboardContentsList::Lists{other});
}

TEST_F(AppsAndListsTest, OnlyChangesBeyondMembershipMatterToSync) {
    auto list = PasteboardContentsList::createWithName("Work", {}, context());
    ASSERT_FALSE(saveOrError(context(), "test"));
    EXPECT_FALSE(list->hasSyncRelevantChanges());
    // Gaining a clipping only changes membership, which sync ignores.
    insertClipping(context())->setList(list);
    EXPECT_FALSE(list->hasSyncRelevantChanges());
    list->setName("Play");
    EXPECT_TRUE(list->hasSyncRelevantChanges());
    // Saving clears the name change, so the key equivalent change is seen on its own.
    ASSERT_FALSE(saveOrError(context(), "test"));
    list->setKeyEquivalent("k");
    EXPECT_TRUE(list->hasSyncRelevantChanges());
}

TEST_F(AppsAndListsTest, DeletingAListAnnouncesItAndKeepsItsClippings) {
    auto list = PasteboardContentsList::createWithName("Work", {}, context());
    auto clipping = insertClipping(context());
    clipping->setList(list);
    std::shared_ptr<PasteboardContentsList> heard;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardContentsList::willBeDeletedNotification, nullptr, [&](const auto& note) {
            // The deleted list arrives in the notification's userInfo under "object".
            heard =
                std::any_cast<std::shared_ptr<PasteboardContentsList>>(note.userInfo.at("object"));
        });
    // Cloned before the deletion: name and creation date are copied, entries are not.
    auto clone = list->cloneInMOC(context());
    EXPECT_EQ(clone->name(), "Work");
    EXPECT_EQ(clone->creationDate(), list->creationDate());
    EXPECT_EQ(clone->objectCount("entries"), 0u);
    context().deleteObject(list);
    EXPECT_EQ(heard, list);
    EXPECT_FALSE(clipping->isDeleted());
    // The clipping outlives its list, and its list link is cleared.
    EXPECT_FALSE(clipping->list());
}

} // namespace
