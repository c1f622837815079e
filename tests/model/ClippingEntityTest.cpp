/*
 * Exercises the clipping entity on the store opened by OpenStoreTest. It covers rank from the
 * creation date, checksum-based duplicate and same-contents checks with an optional comparison
 * block, and cascading deletion of wrapper, items and possibly the application. It also covers
 * faults left in place by cloning and comparing, copying and moving items between clippings, and
 * fetches by date, by shortcut and by neighbourhood. The clipping helper sets each creation date
 * in seconds since 1970 so that tests choose the order. save is called before checks that depend
 * on stored state.
 */
#include "ModelTestSupport.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/NotificationCenter.h"

#include <vector>

using platform::Data;
using platform::Date;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

class ClippingEntityTest : public OpenStoreTest {
protected:
    // Overrides the creation date set on creation, so each test controls the order by date.
    std::shared_ptr<PasteboardContents> clipping(TADs entries, double created) {
        auto made = PasteboardContents::createWithTypesAndData(entries, context());
        made->setCreationDate(Date::fromSecondsSince1970(created));
        return made;
    }

    void save() { ASSERT_FALSE(saveOrError(context(), "test")); }
};

TEST_F(ClippingEntityTest, RankIsMinusTheWholeSecondsOfTheCreationDate) {
    struct Case {
        double created;
        std::int64_t rank;
    } cases[] = {{1'700'000'000.9, -1'700'000'000}, {0.5, 0}, {-2.7, 2}, {86'400, -86'400}};
    for (const auto& c : cases) {
        auto made = clipping({textEntry("a")}, c.created);
        made->setRankInListWithNegativeCreationDate();
        EXPECT_EQ(made->rankInList(), c.rank) << c.created;
    }
    auto fresh = PasteboardContents::createWithTypesAndData({textEntry("b")}, context());
    // A new clipping starts with its last-use date equal to its creation date and its rank taken
    // from that date.
    EXPECT_EQ(fresh->lastUseDate(), fresh->creationDate());
    EXPECT_EQ(fresh->rankInList(), PasteboardContents::rankForCreationDate(fresh->creationDate()));
}

TEST_F(ClippingEntityTest, DuplicatesAreLiveClippingsOfEqualChecksum) {
    // Equal checksums with different items: the plain-text twin is not significant.
    auto older = clipping({textEntry("same")}, 100);
    auto trashed = clipping({textEntry("same")}, 300);
    trashed->setTrashDate(Date::fromSecondsSince1970(400));
    // The extra plain-text entry makes the items differ while the checksum stays equal.
    auto newest =
        clipping({textEntry("same"), TAD::pasteboardEntry("com.apple.traditional-mac-plain-text",
                                                          Data::fromString("same"))},
                 200);
    auto other = clipping({textEntry("other")}, 250);
    save();
    ASSERT_EQ(older->crc64(), newest->crc64());
    // Each finds the most recently created other live clipping with the same checksum, so newest
    // (200) finds older (100) and older finds newest.
    EXPECT_EQ(newest->mostRecentlyCreatedDuplicate(), older);
    EXPECT_EQ(older->mostRecentlyCreatedDuplicate(), newest);
    // Created at 300, the trashed one is newest by date, yet it is never returned, not even to
    // itself.
    EXPECT_EQ(trashed->mostRecentlyCreatedDuplicate(), newest) << "a live one, never the trashed";
    EXPECT_FALSE(other->mostRecentlyCreatedDuplicate());
    EXPECT_TRUE(newest->hasSameContentsAs(*older));
    // The wrapper-level read compares the items themselves and tells the two apart.
    EXPECT_FALSE(newest->itemsWrapper()->readIfSameContentsAs(*older->itemsWrapper()));
}

// Equal checksums answer at once; only different ones ask the block. A clipping without
// a wrapper holds nothing, like one whose only item is empty.
TEST_F(ClippingEntityTest, SameContentsByChecksumElseByTheBlock) {
    // noWrapper comes from createInMOC, which leaves the clipping without a wrapper; emptyItem
    // comes from an empty entry list.
    enum class Holds { noWrapper, emptyItem, a, aWithTwin, b };
    enum class Block { none, yes, no };
    struct Case {
        const char* name;
        Holds mine, theirs;
        Block block;
        bool same, asked;
    } cases[] = {
        {"neither has a wrapper", Holds::noWrapper, Holds::noWrapper, Block::no, true, false},
        {"no wrapper and an empty item", Holds::noWrapper, Holds::emptyItem, Block::no, true,
         false},
        {"an empty item and no wrapper", Holds::emptyItem, Holds::noWrapper, Block::none, true,
         false},
        {"no wrapper against text", Holds::noWrapper, Holds::a, Block::none, false, false},
        {"text against no wrapper, block says yes", Holds::a, Holds::noWrapper, Block::yes, true,
         true},
        {"no wrapper against text, block says no", Holds::noWrapper, Holds::a, Block::no, false,
         true},
        {"equal checksums of different items", Holds::a, Holds::aWithTwin, Block::no, true, false},
        {"different texts", Holds::a, Holds::b, Block::none, false, false},
        {"different texts, block says yes", Holds::a, Holds::b, Block::yes, true, true},
    };
    auto make = [&](Holds holds) {
        switch (holds) {
        case Holds::noWrapper:
            return PasteboardContents::createInMOC(context());
        case Holds::emptyItem:
            return PasteboardContents::createWithTypesAndData({}, context());
        case Holds::a:
            return clipping({textEntry("a")}, 1);
        case Holds::aWithTwin:
            return clipping(
                {textEntry("a"), TAD::pasteboardEntry("com.apple.traditional-mac-plain-text",
                                                      Data::fromString("a"))},
                2);
        case Holds::b:
            return clipping({textEntry("b")}, 3);
        }
        return std::shared_ptr<PasteboardContents>();
    };
    for (const auto& c : cases) {
        auto mine = make(c.mine), theirs = make(c.theirs);
        // Confirms that only the noWrapper case built a clipping without a wrapper.
        ASSERT_EQ(!mine->itemsWrapper(), c.mine == Holds::noWrapper) << c.name;
        bool asked = false;
        PasteboardContents::Comparison compare;
        if (c.block != Block::none)
            compare = [&, answer = c.block == Block::yes](PasteboardContents& first,
                                                          PasteboardContents& second) {
                asked = true;
                EXPECT_EQ(&first, mine.get()) << c.name;
                EXPECT_EQ(&second, theirs.get()) << c.name;
                return answer;
            };
        EXPECT_EQ(mine->hasSameContentsAs(*theirs, compare), c.same) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST_F(ClippingEntityTest, DeletingTheLastClippingOfAnApplication) {
    struct Case {
        const char* name;
        bool blacklisted, switchOn, appKept;
    } cases[] = {
        {"plain", false, true, false},
        {"blacklisted", true, true, true},
        {"switched off", false, false, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own application, so the cases do not affect one another.
        auto app = PasteboardContentsApp::createWithName(c.name, std::nullopt, {}, context());
        app->setBlacklisted(c.blacklisted);
        auto first = clipping({textEntry("1")}, 1), second = clipping({textEntry("2")}, 2);
        first->setApplication(app);
        second->setApplication(app);
        save();
        PasteboardContents::setMayDeleteAppOnDeletion(context(), c.switchOn);
        context().deleteObject(first);
        // Deleting the first clipping leaves the application, since the second one still refers to
        // it.
        EXPECT_FALSE(app->isDeleted()) << c.name << ": it still has a clipping";
        context().deleteObject(second);
        // The application goes with its last clipping only when it is not blacklisted and the
        // switch is on.
        EXPECT_EQ(app->isDeleted(), !c.appKept) << c.name;
        save();
        // Turns the switch back on, so the next case and later deletions start from the default.
        PasteboardContents::setMayDeleteAppOnDeletion(context(), true);
    }
}

TEST_F(ClippingEntityTest, DeletionAnnouncesItselfAndTakesWrapperAndItemsButNotTheList) {
    auto list = PasteboardContentsList::createWithName("L", {}, context());
    auto made = clipping({textEntry("x")}, 5);
    made->setList(list);
    auto wrapper = made->itemsWrapper();
    auto item = wrapper->items().front();
    save();
    std::vector<std::string> heard;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto a = center.addObserver(PasteboardContents::willBeDeletedNotification, nullptr,
                                [&](auto&) { heard.push_back("clipping"); });
    auto b = center.addObserver(PasteboardContentsItem::willBeDeletedNotification, nullptr,
                                [&](auto&) { heard.push_back("item"); });
    context().deleteObject(made);
    // The clipping is announced before its item.
    EXPECT_EQ(heard, (std::vector<std::string>{"clipping", "item"}));
    EXPECT_TRUE(wrapper->isDeleted());
    EXPECT_TRUE(item->isDeleted());
    EXPECT_FALSE(list->isDeleted());
}

TEST_F(ClippingEntityTest, CloneAndCompareLeaveFaultedItemsFaulted) {
    auto first = clipping({textEntry("a")}, 1), second = clipping({textEntry("b")}, 2);
    first->setName("named");
    first->setUseCount(3);
    save();
    for (auto& each : {first, second}) {
        // Items are turned into faults after saving, and the assertion confirms that the wrapper
        // really is a fault before the checks.
        each->turnItemsIntoFaults();
        ASSERT_TRUE(each->itemsWrapper()->isFault());
    }
    // Reports whether the wrapper and every item are still faults; because reading the items fires
    // the wrapper, it faults them again afterwards.
    auto itemsAreFaults = [](PasteboardContents& clipping) {
        auto wrapper = clipping.itemsWrapper();
        bool faults = wrapper->isFault();
        for (const auto& item : wrapper->items())
            faults = faults && item->isFault();
        // Reading the items above fired the wrapper: fault it again for the next look.
        clipping.turnItemsIntoFaults();
        return faults;
    };
    // These three comparisons between "a" and "b" must leave both wrappers as faults, as the next
    // two checks confirm.
    EXPECT_FALSE(first->hasSameContentsAs(*second));
    EXPECT_FALSE(first->hasSameContentsOrPlainTextAs(*second));
    EXPECT_FALSE(first->isApproxSubsetOfContents(*second));
    EXPECT_TRUE(first->itemsWrapper()->isFault());
    EXPECT_TRUE(second->itemsWrapper()->isFault());

    auto clone = first->cloneInMOC(context());
    // Cloning copied from the faulted clipping without leaving its items loaded.
    EXPECT_TRUE(itemsAreFaults(*first));
    EXPECT_EQ(clone->name(), "named");
    EXPECT_EQ(clone->useCount(), 3u);
    EXPECT_EQ(clone->crc64(), first->crc64());
    // The clone gets its own wrapper, even though its checksum is copied.
    EXPECT_NE(clone->itemsWrapper(), first->itemsWrapper());
    EXPECT_FALSE(clone->list());
}

TEST_F(ClippingEntityTest, SetPropertiesFromAClippingWithoutWrapperDropsTheOwnContents) {
    auto mine = clipping({textEntry("mine")}, 1);
    auto wrapper = mine->itemsWrapper();
    auto item = wrapper->items().front();
    // A clipping with no wrapper at all.
    auto bare = PasteboardContents::createInMOC(context());
    bare->setCreationDate(Date::fromSecondsSince1970(9));
    bare->setName("bare");
    // Taking properties from a clipping without a wrapper deletes the target's own wrapper and its
    // items.
    mine->setPropertiesFrom(*bare);
    EXPECT_FALSE(mine->itemsWrapper());
    EXPECT_TRUE(wrapper->isDeleted());
    EXPECT_TRUE(item->isDeleted());
    EXPECT_EQ(mine->name(), "bare");

    // In the other direction, the bare clipping gets a wrapper that reads "theirs".
    bare->setPropertiesFrom(*clipping({textEntry("theirs")}, 2));
    ASSERT_TRUE(bare->itemsWrapper());
    EXPECT_EQ(bare->itemsWrapper()->string(), "theirs");
}

TEST_F(ClippingEntityTest, ReceivingItemsTakesTheOtherWrapper) {
    auto target = clipping({textEntry("old")}, 1), source = clipping({textEntry("new")}, 2);
    auto oldWrapper = target->itemsWrapper(), newWrapper = source->itemsWrapper();
    target->setInfo(std::string("stale"));
    // The target takes the source's wrapper itself, which leaves the source with none. Its own old
    // wrapper is deleted and its info is cleared.
    target->receiveItemsFromContents(*source);
    EXPECT_EQ(target->itemsWrapper(), newWrapper);
    EXPECT_FALSE(source->itemsWrapper());
    EXPECT_TRUE(oldWrapper->isDeleted());
    EXPECT_FALSE(target->info().has_value());
}

TEST_F(ClippingEntityTest, FetchesByDateAndShortcut) {
    // Created at 10, 20 and 30; c is trashed at 40 and b has shortcut "k".
    auto a = clipping({textEntry("a")}, 10), b = clipping({textEntry("b")}, 20),
         c = clipping({textEntry("c")}, 30);
    c->setTrashDate(Date::fromSecondsSince1970(40));
    b->setShortcut("k");
    save();
    // Newest first, limited to 2, with the trashed c included.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreated(true, context(), 2),
              (PasteboardContents::Clippings{c, b}))
        << "trashed clippings count";
    // All three, oldest first, with the trashed c still among them.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreated(false, context(), 5),
              (PasteboardContents::Clippings{a, b, c}));
    // Skipping b, the newest live clipping is a, because c is trashed.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), b.get()), a);
    // With nothing to skip, the newest live clipping is b.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), nullptr), b);
    EXPECT_EQ(PasteboardContents::contentsInMOC(context(), "k"), b);
    b->setTrashDate(Date::fromSecondsSince1970(50));
    // Once trashed, b is no longer found by its shortcut.
    EXPECT_FALSE(PasteboardContents::contentsInMOC(context(), "k"));
}

TEST_F(ClippingEntityTest, NeighboursByCreationDate) {
    auto a = clipping({textEntry("a")}, 10), b1 = clipping({textEntry("b1")}, 20),
         b2 = clipping({textEntry("b2")}, 20), b3 = clipping({textEntry("b3")}, 20),
         c = clipping({textEntry("c")}, 30), d = clipping({textEntry("d")}, 40);
    // Shares b1..b3's date but is trashed; the checks on b2 show that it is never among their
    // neighbours.
    auto trashed = clipping({textEntry("t")}, 20);
    trashed->setTrashDate(Date::fromSecondsSince1970(50));
    save();
    using C = PasteboardContents::Clippings;
    // Clippings of one date stand in the order of their rows, b1 b2 b3, which counts as
    // newest first: b3 is older than b2, b1 newer.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 2, true, *b2), (C{b3, a}));
    // The three newer neighbours of b2 come back as d, c, b1.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 3, false, *b2),
              (C{d, c, b1}));
    // Nothing is newer than d.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 1, false, *d), C{});
    // A trashed clipping has its neighbours by date: those of its own date are neither.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 2, true, *trashed), C{a});
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 2, false, *trashed),
              (C{d, c}));
}

TEST_F(ClippingEntityTest, UserDescriptionNamesTheClipping) {
    // The leading spaces and tab are trimmed from the text before it is quoted.
    auto named = clipping({textEntry("   \t  spaced words here")}, 1);
    EXPECT_NE(named->userDescription().find("Clipping 'spaced words here' created on "),
              std::string::npos)
        << named->userDescription();
    named->setName("Mine");
    // A set name replaces the text in the description and starts it.
    EXPECT_EQ(named->userDescription().rfind("Clipping 'Mine' created on ", 0), 0u);
    auto empty = clipping({}, 1);
    // A clipping with no items gets a description with no quoted part.
    EXPECT_EQ(empty->userDescription().rfind("Clipping created on ", 0), 0u);
}

} // namespace
