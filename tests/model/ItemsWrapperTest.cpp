/*
 * Tests PasteboardContentsItemsWrapper, which holds a clipping's items and the properties derived
 * from them: the searchable string, the kinds bits and a crc64. Derived properties are recomputed
 * only when refreshOtherPropertiesAfterChangingItems is called after items change. Texts longer
 * than maxBytesOfStringInStore keep only their beginning in the string column, while wholeString
 * and readString return the full text. Further tests cover content comparison, visiting file URLs,
 * copying between wrappers, finding the owning clipping, and writing edited text back into items.
 */
#include "ModelTestSupport.h"
#include "model/Kinds.h"
#include "model/PasteboardContents.h"

using platform::Data;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

class ItemsWrapperTest : public OpenStoreTest {
protected:
    // Each inner TADs list becomes one item, appended in order inside the createInMOC setup
    // callback.
    std::shared_ptr<PasteboardContentsItemsWrapper> wrapperOf(const std::vector<TADs>& items) {
        return PasteboardContentsItemsWrapper::createInMOC(
            *opened.context, [&](PasteboardContentsItemsWrapper& wrapper) {
                for (const auto& entries : items)
                    wrapper.appendItem(
                        PasteboardContentsItem::createWithTypesAndData(entries, *opened.context));
            });
    }
};

// A link that differs from the text comes first, followed by a newline and the text. A link equal
// to the text appears once. Invalid UTF-8 bytes become U+FFFD; the two-byte tail of a three-byte
// sequence becomes a single U+FFFD, and a real U+FFFD stays as it is. Without any text or link
// there is no string.
TEST_F(ItemsWrapperTest, StringRule) {
    struct Case {
        const char* name;
        std::vector<TADs> items;
        std::optional<std::string> string;
    } cases[] = {
        {"text", {{entryOf("public.utf8-plain-text", "note")}}, "note"},
        {"link other than the text",
         {{entryOf("public.url", "https://a.example"), entryOf("public.utf8-plain-text", "note")}},
         "https://a.example\nnote"},
        {"link that is the text",
         {{entryOf("public.utf8-plain-text", "https://a.example")}},
         "https://a.example"},
        {"link without text", {{entryOf("public.url", "https://a.example")}}, "https://a.example"},
        {"one stray Latin-1 byte",
         {{entryOf("public.utf8-plain-text", "caf\xE9 au lait")}},
         "caf\uFFFD au lait"},
        {"a cut sequence at the end and a real U+FFFD",
         {{entryOf("public.utf8-plain-text", "\uFFFDend\xE2\x82")}},
         "\uFFFDend\uFFFD"},
        {"no text", {{entryOf("public.png", "png")}}, std::nullopt},
        {"no items", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapperOf(c.items)->string(), c.string) << c.name;
}

// The wrapper's string changes only after the refresh. An emptied wrapper then reads as zero kinds
// and a zero checksum.
TEST_F(ItemsWrapperTest, ItemsThatLoseTheirTextClearTheString) {
    auto wrapper = wrapperOf({{entryOf("public.utf8-plain-text", "searchable")}});
    ASSERT_EQ(wrapper->string(), "searchable");
    wrapper->items().front()->setWithTypesAndData({entryOf("public.png", "png")});
    wrapper->refreshOtherPropertiesAfterChangingItems();
    EXPECT_EQ(wrapper->string(), std::nullopt);
    wrapper->adjustItemsCount(0);
    wrapper->refreshOtherPropertiesAfterChangingItems();
    EXPECT_EQ(wrapper->kinds(), 0u);
    EXPECT_EQ(wrapper->crc64(), 0u);
}

// MARK: Long texts

std::shared_ptr<PasteboardContents> clippingOfText(const std::string& text,
                                                   platform::store::Context& context) {
    // The clipping goes through createWithItems from a pasteboard item, not through wrapperOf.
    platform::PasteboardItem item;
    item.setDataForType(Data::fromString(text), "public.utf8-plain-text");
    return PasteboardContents::createWithItems({item}, context);
}

// A text longer than the string column keeps lives whole in its item (a cache file) and the
// column keeps its beginning, never cut inside a character.
TEST_F(ItemsWrapperTest, ALongTextKeepsItsBeginningInTheString) {
    // With the limit L, a three-byte character starting at byte L-1 would be cut, so only L-1
    // bytes are kept. One starting at L-3 ends exactly at L, so all L bytes are kept.
    const std::size_t limit = maxBytesOfStringInStore;
    const std::string euro = "\u20AC"; // 3 bytes
    struct Case {
        const char* name;
        std::string text;
        std::size_t kept;
    } cases[] = {
        {"one byte below the limit", std::string(limit - 1, 'a'), limit - 1},
        {"at the limit", std::string(limit, 'a'), limit},
        {"one byte over", std::string(limit + 1, 'a'), limit},
        {"a character across the limit", std::string(limit - 1, 'a') + euro + "tail", limit - 1},
        {"a character ending at the limit", std::string(limit - 3, 'a') + euro + "tail", limit},
        {"many times the limit", std::string(5 * limit, 'a') + "end", limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wrapper = clippingOfText(c.text, context())->itemsWrapper();
        const auto kept = wrapper->string();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), c.kept);
        EXPECT_EQ(*kept, c.text.substr(0, c.kept));
        EXPECT_EQ(wrapper->wholeString(), c.text);
        EXPECT_EQ(wrapper->readString(), c.text);
    }
}

// Two long texts alike for as long as the column keeps them are not the same plain text.
TEST_F(ItemsWrapperTest, LongTextsAreComparedWholeAsPlainText) {
    // Both texts share their first L+10 bytes, so their string columns are equal. Only a
    // whole-text comparison can tell them apart.
    const std::string beginning(maxBytesOfStringInStore + 10, 'x');
    const auto a = clippingOfText(beginning + "A", context());
    const auto b = clippingOfText(beginning + "B", context());
    const auto a2 = clippingOfText(beginning + "A", context());
    // The extra private type changes the checksum, which the next assertions rely on, but leaves
    // the plain text the same.
    a2->itemsWrapper()->items().front()->setWithTypesAndData(
        {textEntry(beginning + "A"), entryOf("com.example.private", "other")});
    a2->itemsWrapper()->refreshOtherPropertiesAfterChangingItems();
    ASSERT_EQ(a->itemsWrapper()->string(), b->itemsWrapper()->string());
    EXPECT_FALSE(a->hasSameContentsOrPlainTextAs(*b));
    ASSERT_NE(a->crc64(), a2->crc64());
    EXPECT_TRUE(a->hasSameContentsOrPlainTextAs(*a2));
}

// Stores written before kept the whole text in the string column too: they read as they
// did, and compare with new clippings of the same text.
TEST_F(ItemsWrapperTest, AStoreHoldingWholeLongStringsStillReads) {
    const std::string text = std::string(3 * maxBytesOfStringInStore, 'w') + "end";
    {
        const auto old = clippingOfText(text, context());
        // Putting the whole text in the column reproduces what older stores held.
        old->itemsWrapper()->setString(text);
        ASSERT_TRUE(context().save());
    }
    // The context is released before the store. The store is then reopened, so the clipping is
    // read back from storage rather than from the objects in memory.
    opened.context.reset();
    opened.store.reset();
    opened = openStore();
    const auto stored = allOfEntity(context(), PasteboardContents::entityName);
    ASSERT_EQ(stored.size(), 1u);
    // allOfEntity returns plain managed objects, so the one result is cast to PasteboardContents.
    const auto old = std::static_pointer_cast<PasteboardContents>(stored.front());
    const auto wrapper = old->itemsWrapper();
    EXPECT_EQ(wrapper->string(), text);
    EXPECT_EQ(wrapper->wholeString(), text);
    EXPECT_EQ(wrapper->readString(), text);
    const auto fresh = clippingOfText(text, context());
    // Both comparison directions are checked, since one side holds the whole text in its column
    // and the other only the beginning.
    EXPECT_TRUE(fresh->hasSameContentsOrPlainTextAs(*old));
    EXPECT_TRUE(old->hasSameContentsOrPlainTextAs(*fresh));
}

// The checksum does not depend on item order, but readIfSameContentsAs does. The approximate
// subset test holds for {b} within {a,b} and for an empty wrapper, but not the other way round.
TEST_F(ItemsWrapperTest, ChecksumIgnoresOrderButSameContentsDoesNot) {
    TADs a = {entryOf("public.utf8-plain-text", "a")}, b = {entryOf("public.utf8-plain-text", "b")};
    auto ab = wrapperOf({a, b}), ba = wrapperOf({b, a});
    EXPECT_EQ(ab->crc64(), ba->crc64());
    EXPECT_FALSE(ab->readIfSameContentsAs(*ba));
    EXPECT_TRUE(ab->readIfSameContentsAs(*wrapperOf({a, b})));
    EXPECT_TRUE(wrapperOf({b})->readIfApproxSubsetOf(*ab));
    EXPECT_FALSE(ab->readIfApproxSubsetOf(*wrapperOf({b})));
    EXPECT_TRUE(wrapperOf({})->readIfApproxSubsetOf(*ab));
}

TEST_F(ItemsWrapperTest, FileURLsAreVisitedOnlyWhenTheKindsSaySo) {
    auto wrapper = wrapperOf({{entryOf("public.file-url", "file:///tmp/a")},
                              {entryOf("public.utf8-plain-text", "t")},
                              {entryOf("public.file-url", "file:///tmp/b")}});
    std::vector<std::string> visited;
    auto visit = [&](PasteboardContentsItem&, const platform::URL& url) {
        visited.push_back(url.path());
    };
    // File URLs are visited in item order, and the text item between them is skipped.
    wrapper->visitEachFileURL(visit);
    EXPECT_EQ(visited, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
    visited.clear();
    // With the fileURL bit cleared, visitEachFileURL visits nothing. readFileURLAndTADAndItem
    // still finds the first item.
    wrapper->setKinds(wrapper->kinds() & ~Kinds::fileURL);
    wrapper->visitEachFileURL(visit);
    EXPECT_TRUE(visited.empty());
    EXPECT_EQ(wrapper->readFileURLAndTADAndItem()->item, wrapper->items().front());
}

// The target has three items and the source two. Copying must delete the surplus item so that
// contents, checksum and string all match the source.
TEST_F(ItemsWrapperTest, CopyingMakesTheItemCountsEqual) {
    auto source =
        wrapperOf({{entryOf("public.utf8-plain-text", "1")}, {entryOf("public.html", "2")}});
    auto target = wrapperOf({{entryOf("public.utf8-plain-text", "x")},
                             {entryOf("public.utf8-plain-text", "y")},
                             {entryOf("public.utf8-plain-text", "z")}});
    auto surplus = target->items().back();
    target->setPropertiesFrom(*source);
    EXPECT_TRUE(surplus->isDeleted());
    EXPECT_TRUE(target->readIfSameContentsAs(*source));
    EXPECT_EQ(target->crc64(), source->crc64());
    EXPECT_EQ(target->string(), "1");
    auto clone = source->cloneInMOC(*opened.context);
    EXPECT_TRUE(clone->readIfSameContentsAs(*source));
}

TEST_F(ItemsWrapperTest, AWrapperFindsItsClipping) {
    auto clipping = insertClipping(*opened.context, {entryOf("public.utf8-plain-text", "t")});
    EXPECT_EQ(clipping->itemsWrapper()->contents(), clipping);
    // A wrapper made on its own has no clipping, so contents() is empty.
    EXPECT_FALSE(wrapperOf({})->contents());
}

} // namespace

namespace {

class EditedContentsTest : public ItemsWrapperTest {};

// The edited text goes to the first text item: index 1 after an image. When there is no text item,
// it goes to index 0.
TEST_F(EditedContentsTest, TheFirstTextItemTakesTheEditedText) {
    struct Case {
        const char* name;
        std::vector<TADs> items;
        std::size_t changed;
    } cases[] = {
        {"text after an image",
         {{entryOf("public.png", "png")}, {entryOf("public.utf8-plain-text", "old")}},
         1},
        {"no text", {{entryOf("public.png", "png")}, {entryOf("public.html", "<b>")}}, 0},
        {"no items", {}, 0},
    };
    for (const auto& c : cases) {
        auto clipping = PasteboardContents::createInMOC(*opened.context);
        clipping->setItemsWrapper(wrapperOf(c.items));
        setContentsFromObject(TextObject(platform::AttributedString("edited")), *clipping);
        auto items = clipping->itemsWrapper()->items();
        // Requiring more than c.changed items means that, in the "no items" case, an item must
        // have been added for the text.
        ASSERT_GT(items.size(), c.changed) << c.name;
        EXPECT_EQ(items[c.changed]->readAttributedString()->string(), "edited") << c.name;
        EXPECT_EQ(items[c.changed]->readString(), "edited") << c.name;
        EXPECT_EQ(clipping->itemsWrapper()->string(), "edited") << c.name;
    }
}

} // namespace
