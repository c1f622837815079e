// Which clippings each display list shows, as the store's SQL and the in-memory evaluation
// of unsaved objects see them, and the sort settings a list keeps in the defaults.

#include "capture/display_lists/POFavoritesDisplayList.h"
#include "capture/display_lists/POTrashDisplayList.h"
#include "model/Kinds.h"
#include "model/PasteboardContentsApp.h"
#include "tests/capture/DisplayListsTestSupport.h"

#include <functional>

using platform::store::key;
using platform::store::Predicate;

namespace {

// "key ascending/descending, ..." for comparing orders.
std::string orderOf(const std::vector<platform::store::SortDescriptor>& descriptors) {
    // Each descriptor adds its key path and " asc, " or " desc, ", so name ascending then date
    // descending reads "name asc, date desc, "; both sides of a comparison carry the trailing
    // separator, so it needs no trimming.
    std::string text;
    for (const auto& descriptor : descriptors)
        text += descriptor.keyPath +
                (descriptor.order == platform::store::Order::ascending ? " asc, " : " desc, ");
    return text;
}

// Content types as the interface would classify them, reduced to what the table needs:
// 2 (image) is the image bit, 1 (text) everything else.
Predicate contentTypePredicate(std::int32_t type) {
    // The image test is a bitwise and of the stored kinds with Kinds::image, true when any image
    // bit is set.
    auto image = key("itemsWrapper.kinds").bitAnd(Kinds::image) != std::int64_t(0);
    // Only 2 selects images; every other type, 1 included, gives the negation, so the "every
    // filter at once" case with type 1 keeps the text-only "edited".
    return type == 2 ? image : !image;
}

} // namespace

class DisplayListFetchTest : public DisplayListsTest {
protected:
    void SetUp() override {
        DisplayListsTest::SetUp();
        // The content-type function is set on the class, so it outlives this fixture's objects;
        // TearDown sets it back to empty so it doesn't carry into other tests.
        PODisplayList::setContentTypePredicateFunction(contentTypePredicate);
        starred = makeList("Starred");
        editor = context().insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        editor->setName("Editor");
        // These names and texts hold the characters a SQL LIKE pattern gives meaning to ('%', '_',
        // backslash), next to clippings that match only if those characters act as wildcards or
        // escapes: "50 percent" for "50%", "date name" for "e_n", and "tab" with "temperature" for
        // a backslash-t read as "t".
        make(named("50% off").text("sale"));
        make(named("50 percent").text("half"));
        make(named("file_name").text("underscore"));
        make(named("date name").text("blank between"));
        make(named("path").text("C:\\temp"));
        make(named("tab").text("temperature"));
        // No text and only the image kind, so a search can reach it only by name, and the image
        // filter selects it alone.
        make(named("picture").text(std::nullopt).kinds(Kinds::image));
        // Trashed clippings drop out of every live list and show only in the trash, where "50%"
        // still finds this one by its text.
        make(named("binned").text("50% off too").trashed());
        make(named("starred").text("in a list").list(starred));
        // Both trashed and in the user list: the user list's expected names leave it out, and so
        // does its full count of 1.
        make(named("binned starred").trashed().list(starred));
        make(named("keyed").text("with a shortcut").shortcut("KCM:(9,256)"));
        make(named("edited").text("from the editor").application(editor));
        make(named("Café").text("accents"));
    }
    void TearDown() override {
        PODisplayList::setContentTypePredicateFunction({});
        DisplayListsTest::TearDown();
    }

    std::shared_ptr<PasteboardContentsList> starred;
    std::shared_ptr<PasteboardContentsApp> editor;
};

TEST_F(DisplayListFetchTest, EachListAndFilterSelectsItsClippings) {
    // The trash list is built from the opened context and the defaults, unlike the other lists'
    // create, which takes no arguments.
    auto trash = [this] { return POTrashDisplayList::create(opened.context, defaults); };
    struct Case {
        const char* what;
        std::function<std::shared_ptr<PODisplayList>()> list;
        bool byEditor;
        std::int32_t contentType;
        std::string search;
        std::vector<std::string> expected;
    };
    // A single blank is searched as it stands, not dropped as empty: it finds the clippings with a
    // blank in their name or text, so "Café" ("accents") and "path" ("C:\temp") stay out.
    const std::vector<Case> cases = {
        {"all live",
         POAllDisplayList::create,
         false,
         0,
         "",
         {"50 percent", "50% off", "Café", "date name", "edited", "file_name", "keyed", "path",
          "picture", "starred", "tab"}},
        {"unstarred",
         POUnstarredDisplayList::create,
         false,
         0,
         "",
         {"50 percent", "50% off", "Café", "date name", "edited", "file_name", "keyed", "path",
          "picture", "tab"}},
        {"my shortcuts", POShortcutsDisplayList::create, false, 0, "", {"keyed"}},
        {"a user list",
         [this] { return POFavoritesDisplayList::create(starred); },
         false,
         0,
         "",
         {"starred"}},
        {"trash", trash, false, 0, "", {"binned", "binned starred"}},
        {"source application", POAllDisplayList::create, true, 0, "", {"edited"}},
        {"content type image", POAllDisplayList::create, false, 2, "", {"picture"}},
        {"'%' is a percent sign", POAllDisplayList::create, false, 0, "50%", {"50% off"}},
        {"'_' is an underscore", POAllDisplayList::create, false, 0, "e_n", {"file_name"}},
        {"a backslash is a backslash", POAllDisplayList::create, false, 0, "\\t", {"path"}},
        {"name or text, any case", POAllDisplayList::create, false, 0, "HALF", {"50 percent"}},
        {"diacritics ignored", POAllDisplayList::create, false, 0, "cafe", {"Café"}},
        {"blanks are a search",
         POAllDisplayList::create,
         false,
         0,
         " ",
         {"50 percent", "50% off", "date name", "edited", "keyed", "starred"}},
        {"search in the trash", trash, false, 0, "50%", {"binned"}},
        {"every filter at once", POAllDisplayList::create, true, 1, "editor", {"edited"}},
    };
    // Each case runs first before anything is saved and then again after save(), on the same
    // clippings made in SetUp.
    for (bool saved : {false, true}) {
        if (saved) save();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (saved ? ", saved" : ", unsaved"));
            auto list = c.list();
            // A new list starts with no application, type 0 and an empty search, so setting
            // exactly those reports no change.
            EXPECT_FALSE(list->changeApplication(nullptr, 0, ""));
            list->changeApplication(c.byEditor ? editor : nullptr, c.contentType, c.search);
            Predicate predicate = list->fetchPredicate();
            // The expected names are in byte order: "50 percent" before "50% off" because a blank
            // sorts below '%', "Café" before "date name" because capitals sort below lower case.
            EXPECT_EQ(fetchedNames(predicate), c.expected) << predicate.description();
            // The in-memory evaluation agrees with the SQL.
            for (const auto& object : allOfEntity(context(), PasteboardContents::entityName)) {
                // A clipping with no name would read as "-", which matches no expected name.
                auto name = static_cast<PasteboardContents&>(*object).name().value_or("-");
                bool expected =
                    std::find(c.expected.begin(), c.expected.end(), name) != c.expected.end();
                EXPECT_EQ(context().evaluate(predicate, *object), expected) << name;
            }
        }
    }
}

TEST_F(DisplayListFetchTest, FullCountLeavesTheFiltersOut) {
    save();
    auto all = POAllDisplayList::create();
    all->changeApplication(editor, 0, "nothing like this");
    // The application and a search that matches nothing don't lower the count: 11 is every
    // clipping made in SetUp except the two trashed ones.
    EXPECT_EQ(all->fullCountInMOC(context()), std::size_t(11));
    // The user list counts 1, leaving out "binned starred", which is trashed.
    EXPECT_EQ(POFavoritesDisplayList::create(starred)->fullCountInMOC(context()), std::size_t(1));
}

TEST_F(DisplayListsTest, ChangingTheFilterReportsWhetherAnythingChanged) {
    auto all = POAllDisplayList::create();
    // A call reports true only when one of the three values differs from what the list holds;
    // setting the search back to empty counts as a change.
    EXPECT_TRUE(all->changeApplication(nullptr, 1, ""));
    EXPECT_FALSE(all->changeApplication(nullptr, 1, ""));
    EXPECT_TRUE(all->changeApplication(nullptr, 1, "a"));
    EXPECT_FALSE(all->changeApplication(nullptr, 1, "a"));
    EXPECT_TRUE(all->changeApplication(nullptr, 1, ""));
    EXPECT_EQ(all->searchString(), "");
}

// MARK: Sort settings

TEST_F(DisplayListsTest, SortSettingsLiveInTheDefaultsUnderTheListsID) {
    auto all = POAllDisplayList::create();
    // Settings are read and written in these defaults under keys prefixed with the list's ID,
    // "AllList." for this list, as the checks below show.
    all->setDefaults(defaults);
    EXPECT_EQ(all->sortTag1(), POSortTag::manual);
    EXPECT_EQ(all->sortTag2(), POSortTag::undefined);
    EXPECT_FALSE(all->reverseSort());
    EXPECT_EQ(orderOf(all->sortDescriptors()),
              orderOf(pasteboardContentsSortDescriptors(POSortTag::manual, false)));

    // Choosing alphabetical over manual writes newItemsOnTop as the secondary, as the next test's
    // cases also show.
    all->setSortTag(POSortTag::alphabetical);
    all->setReverseSort(true);
    EXPECT_EQ(defaults->integerForKey("AllList.sortTag1"), POSortTag::alphabetical);
    EXPECT_EQ(defaults->integerForKey("AllList.sortTag2"), POSortTag::newItemsOnTop);
    EXPECT_TRUE(defaults->boolForKey("AllList.reverseSort"));
    // The expected order is the primary's descriptors followed by the secondary's, both built
    // reversed.
    auto expected = pasteboardContentsSortDescriptors(POSortTag::alphabetical, true);
    auto secondary = pasteboardContentsSortDescriptors(POSortTag::newItemsOnTop, true);
    expected.insert(expected.end(), secondary.begin(), secondary.end());
    EXPECT_EQ(orderOf(all->sortDescriptors()), orderOf(expected));
    EXPECT_FALSE(all->newEntriesLikelyNearFront());
    EXPECT_TRUE(all->hasSortTag(POSortTag::newItemsOnTop));

    // A second object of the same list reads the same settings; removing them restores
    // the defaults.
    auto again = POAllDisplayList::create();
    again->setDefaults(defaults);
    EXPECT_EQ(again->sortTag1(), POSortTag::alphabetical);
    // Removing through the second object clears the shared keys, and the first object reads manual
    // and no reverse again, so neither object keeps its own copy of the values.
    again->removeFromUserDefaults();
    EXPECT_EQ(all->sortTag1(), POSortTag::manual);
    EXPECT_FALSE(all->reverseSort());
}

TEST_F(DisplayListsTest, ANewPrimaryTagKeepsTheOldOneAsSecondaryWhereItServes) {
    struct Case {
        int old, chosen, tag1, tag2;
    };
    // Each case gives the primary before, the tag chosen, then the primary and secondary expected;
    // a former manual primary leaves newItemsOnTop as secondary under alphabetical but none under
    // mostRecentlyUsed, and choosing the primary already held leaves no secondary.
    const Case cases[] = {
        {POSortTag::mostRecentlyUsed, POSortTag::alphabetical, POSortTag::alphabetical,
         POSortTag::mostRecentlyUsed},
        {POSortTag::manual, POSortTag::alphabetical, POSortTag::alphabetical,
         POSortTag::newItemsOnTop},
        {POSortTag::manual, POSortTag::mostRecentlyUsed, POSortTag::mostRecentlyUsed,
         POSortTag::undefined},
        {POSortTag::alphabetical, POSortTag::alphabetical, POSortTag::alphabetical,
         POSortTag::undefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.old) + " -> " + std::to_string(c.chosen));
        // The secondary is cleared before each case so one written by the case before can't show
        // here.
        defaults->removeObject("AllList.sortTag2");
        auto all = POAllDisplayList::create();
        all->setDefaults(defaults);
        all->setSortTag1(c.old);
        all->setSortTag(c.chosen);
        EXPECT_EQ(all->sortTag1(), c.tag1);
        EXPECT_EQ(all->sortTag2(), c.tag2);
    }
}

TEST_F(DisplayListsTest, StoredSortValuesThatCantBeUsedGiveTheDefaults) {
    auto all = POAllDisplayList::create();
    all->setDefaults(defaults);
    // Tag 0 means no order at all, whatever the secondary.
    all->setSortTag1(POSortTag::undefined);
    all->setSortTag2(POSortTag::alphabetical);
    EXPECT_TRUE(all->sortDescriptors().empty());
    // A number that is no sort tag (an edited settings file) would stop the program.
    defaults->set("AllList.sortTag1", platform::Value(std::int64_t(42)));
    defaults->set("AllList.sortTag2", platform::Value(std::int64_t(-1)));
    EXPECT_EQ(all->sortTag1(), POSortTag::manual);
    EXPECT_EQ(all->sortTag2(), POSortTag::undefined);
    EXPECT_FALSE(all->sortDescriptors().empty());

    defaults->set("AllList.sortTag1", platform::Value(std::int64_t(POSortTag::alphabetical)));
    all->setReverseSort(true);
    // Both hooks are set on the class: while they return true, the stored alphabetical and reverse
    // read as manual and false; they are cleared afterwards, and the stored alphabetical reads
    // again.
    PODisplayList::setDisallowsSortTags([] { return true; });
    PODisplayList::setDisallowsReverseSort([] { return true; });
    EXPECT_EQ(all->sortTag1(), POSortTag::manual);
    EXPECT_FALSE(all->reverseSort());
    PODisplayList::setDisallowsSortTags({});
    PODisplayList::setDisallowsReverseSort({});
    EXPECT_EQ(all->sortTag1(), POSortTag::alphabetical);
}

TEST_F(DisplayListsTest, TheTrashSortsByDeletionAndAUserListByItsIdentity) {
    auto list = makeList("Work");
    save();
    auto favorites = POFavoritesDisplayList::create(list);
    // A user list's settings are kept under the list object's local ID, read here after the save.
    EXPECT_EQ(favorites->idForProperty("sortTag1"), list->localID() + ".sortTag1");
    auto trash = POTrashDisplayList::create(opened.context, defaults);
    // The trash's primary reads as mostRecentlyDeleted, where the all list reads manual.
    EXPECT_EQ(trash->sortTag1(), POSortTag::mostRecentlyDeleted);
    EXPECT_EQ(trash->title(), "Recently Deleted");
}

TEST_F(DisplayListsTest, RenamingAUserListsDisplayListRenamesTheListAndSaves) {
    auto list = makeList("Work");
    save();
    auto favorites = POFavoritesDisplayList::create(list);
    EXPECT_EQ(favorites->title(), "Work");
    // Renaming through the display list changes the list's own name and leaves the context with no
    // unsaved changes.
    favorites->setTitle("Home");
    EXPECT_EQ(list->name(), "Home");
    EXPECT_FALSE(context().hasChanges());
}
