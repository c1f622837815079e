#include "ModelTestSupport.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/NotificationCenter.h"

#include <vector>

using platform::Data;
using platform::Date;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

TAD text(const std::string& string) {
    return TAD::pasteboardEntry("public.utf8-plain-text", Data::fromString(string));
}

class ClippingEntityTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        opened = openStore();
    }

    std::shared_ptr<PasteboardContents> clipping(TADs entries, double created) {
        auto made = PasteboardContents::createWithTypesAndData(entries, context());
        made->setCreationDate(Date::fromSecondsSince1970(created));
        return made;
    }

    void save() { ASSERT_FALSE(saveOrError(context(), "test")); }
    platform::store::Context& context() { return *opened.context; }

    OpenStore opened;
};

TEST_F(ClippingEntityTest, RankIsMinusTheWholeSecondsOfTheCreationDate) {
    struct Case {
        double created;
        std::int64_t rank;
    } cases[] = {{1'700'000'000.9, -1'700'000'000}, {0.5, 0}, {-2.7, 2}, {86'400, -86'400}};
    for (const auto& c : cases) {
        auto made = clipping({text("a")}, c.created);
        made->setRankInListWithNegativeCreationDate();
        EXPECT_EQ(made->rankInList(), c.rank) << c.created;
    }
    auto fresh = PasteboardContents::createWithTypesAndData({text("b")}, context());
    EXPECT_EQ(fresh->lastUseDate(), fresh->creationDate());
    EXPECT_EQ(fresh->rankInList(), PasteboardContents::rankForCreationDate(fresh->creationDate()));
}

TEST_F(ClippingEntityTest, DuplicatesAreLiveClippingsOfEqualChecksum) {
    // Equal checksums with different items: the plain-text twin is not significant.
    auto older = clipping({text("same")}, 100);
    auto trashed = clipping({text("same")}, 300);
    trashed->setTrashDate(Date::fromSecondsSince1970(400));
    auto newest =
        clipping({text("same"), TAD::pasteboardEntry("com.apple.traditional-mac-plain-text",
                                                     Data::fromString("same"))},
                 200);
    auto other = clipping({text("other")}, 250);
    save();
    ASSERT_EQ(older->crc64(), newest->crc64());
    EXPECT_EQ(newest->mostRecentlyCreatedDuplicate(), older);
    EXPECT_EQ(older->mostRecentlyCreatedDuplicate(), newest);
    EXPECT_EQ(trashed->mostRecentlyCreatedDuplicate(), newest) << "a live one, never the trashed";
    EXPECT_FALSE(other->mostRecentlyCreatedDuplicate());
    EXPECT_TRUE(newest->hasSameContentsAs(*older));
    EXPECT_FALSE(newest->itemsWrapper()->readIfSameContentsAs(*older->itemsWrapper()));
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
        auto app = PasteboardContentsApp::createWithName(c.name, std::nullopt, {}, context());
        app->setBlacklisted(c.blacklisted);
        auto first = clipping({text("1")}, 1), second = clipping({text("2")}, 2);
        first->setApplication(app);
        second->setApplication(app);
        save();
        PasteboardContents::setMayDeleteAppOnDeletion(context(), c.switchOn);
        context().deleteObject(first);
        EXPECT_FALSE(app->isDeleted()) << c.name << ": it still has a clipping";
        context().deleteObject(second);
        EXPECT_EQ(app->isDeleted(), !c.appKept) << c.name;
        save();
        PasteboardContents::setMayDeleteAppOnDeletion(context(), true);
    }
}

TEST_F(ClippingEntityTest, DeletionAnnouncesItselfAndTakesWrapperAndItemsButNotTheList) {
    auto list = PasteboardContentsList::createWithName("L", {}, context());
    auto made = clipping({text("x")}, 5);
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
    EXPECT_EQ(heard, (std::vector<std::string>{"clipping", "item"}));
    EXPECT_TRUE(wrapper->isDeleted());
    EXPECT_TRUE(item->isDeleted());
    EXPECT_FALSE(list->isDeleted());
}

TEST_F(ClippingEntityTest, CloneAndCompareLeaveFaultedItemsFaulted) {
    auto first = clipping({text("a")}, 1), second = clipping({text("b")}, 2);
    first->setName("named");
    first->setUseCount(3);
    save();
    for (auto& each : {first, second}) {
        each->turnItemsIntoFaults();
        ASSERT_TRUE(each->itemsWrapper()->isFault());
    }
    auto itemsAreFaults = [](PasteboardContents& clipping) {
        auto wrapper = clipping.itemsWrapper();
        bool faults = wrapper->isFault();
        for (const auto& item : wrapper->items())
            faults = faults && item->isFault();
        // Reading the items above fired the wrapper: fault it again for the next look.
        clipping.turnItemsIntoFaults();
        return faults;
    };
    EXPECT_FALSE(first->hasSameContentsAs(*second));
    EXPECT_FALSE(first->hasSameContentsOrPlainTextAs(*second));
    EXPECT_FALSE(first->isApproxSubsetOfContents(*second));
    EXPECT_TRUE(first->itemsWrapper()->isFault());
    EXPECT_TRUE(second->itemsWrapper()->isFault());

    auto clone = first->cloneInMOC(context());
    EXPECT_TRUE(itemsAreFaults(*first));
    EXPECT_EQ(clone->name(), "named");
    EXPECT_EQ(clone->useCount(), 3u);
    EXPECT_EQ(clone->crc64(), first->crc64());
    EXPECT_NE(clone->itemsWrapper(), first->itemsWrapper());
    EXPECT_FALSE(clone->list());
}

TEST_F(ClippingEntityTest, SetPropertiesFromAClippingWithoutWrapperDropsTheOwnContents) {
    auto mine = clipping({text("mine")}, 1);
    auto wrapper = mine->itemsWrapper();
    auto item = wrapper->items().front();
    auto bare = PasteboardContents::createInMOC(context());
    bare->setCreationDate(Date::fromSecondsSince1970(9));
    bare->setName("bare");
    mine->setPropertiesFrom(*bare);
    EXPECT_FALSE(mine->itemsWrapper());
    EXPECT_TRUE(wrapper->isDeleted());
    EXPECT_TRUE(item->isDeleted());
    EXPECT_EQ(mine->name(), "bare");

    bare->setPropertiesFrom(*clipping({text("theirs")}, 2));
    ASSERT_TRUE(bare->itemsWrapper());
    EXPECT_EQ(bare->itemsWrapper()->string(), "theirs");
}

TEST_F(ClippingEntityTest, ReceivingItemsTakesTheOtherWrapper) {
    auto target = clipping({text("old")}, 1), source = clipping({text("new")}, 2);
    auto oldWrapper = target->itemsWrapper(), newWrapper = source->itemsWrapper();
    target->setInfo(std::string("stale"));
    target->receiveItemsFromContents(*source);
    EXPECT_EQ(target->itemsWrapper(), newWrapper);
    EXPECT_FALSE(source->itemsWrapper());
    EXPECT_TRUE(oldWrapper->isDeleted());
    EXPECT_FALSE(target->info().has_value());
}

TEST_F(ClippingEntityTest, FetchesByDateAndShortcut) {
    auto a = clipping({text("a")}, 10), b = clipping({text("b")}, 20),
         c = clipping({text("c")}, 30);
    c->setTrashDate(Date::fromSecondsSince1970(40));
    b->setShortcut("k");
    save();
    EXPECT_EQ(PasteboardContents::mostRecentlyCreated(true, context(), 2),
              (PasteboardContents::Clippings{c, b}))
        << "trashed clippings count";
    EXPECT_EQ(PasteboardContents::mostRecentlyCreated(false, context(), 5),
              (PasteboardContents::Clippings{a, b, c}));
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), b.get()), a);
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), nullptr), b);
    EXPECT_EQ(PasteboardContents::contentsInMOC(context(), "k"), b);
    b->setTrashDate(Date::fromSecondsSince1970(50));
    EXPECT_FALSE(PasteboardContents::contentsInMOC(context(), "k"));
}

TEST_F(ClippingEntityTest, NeighboursByCreationDate) {
    auto a = clipping({text("a")}, 10), b1 = clipping({text("b1")}, 20),
         b2 = clipping({text("b2")}, 20), b3 = clipping({text("b3")}, 20),
         c = clipping({text("c")}, 30), d = clipping({text("d")}, 40);
    auto trashed = clipping({text("t")}, 20);
    trashed->setTrashDate(Date::fromSecondsSince1970(50));
    save();
    using C = PasteboardContents::Clippings;
    // Clippings of one date stand in the order of their rows, b1 b2 b3, which counts as
    // newest first: b3 is older than b2, b1 newer.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 2, true, *b2), (C{b3, a}));
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 3, false, *b2),
              (C{d, c, b1}));
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 1, false, *d), C{});
    // A trashed clipping has its neighbours by date: those of its own date are neither.
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 2, true, *trashed), C{a});
    EXPECT_EQ(PasteboardContents::mostRecentlyCreatedInMOC(context(), 2, false, *trashed),
              (C{d, c}));
}

TEST_F(ClippingEntityTest, UserDescriptionNamesTheClipping) {
    auto named = clipping({text("   \t  spaced words here")}, 1);
    EXPECT_NE(named->userDescription().find("Clipping 'spaced words here' created on "),
              std::string::npos)
        << named->userDescription();
    named->setName("Mine");
    EXPECT_EQ(named->userDescription().rfind("Clipping 'Mine' created on ", 0), 0u);
    auto empty = clipping({}, 1);
    EXPECT_EQ(empty->userDescription().rfind("Clipping created on ", 0), 0u);
}

} // namespace
