/*
 * Checks building pasteboard items from lists of raw type-and-data entries. Entry gives the
 * helpers only what they read: a type through rawType and data through rawData.
 */
#include "foundation/ui_support/PasteboardItemExtras.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using platform::Data;
using platform::PasteboardItem;
using testing::ElementsAre;

namespace {

struct Entry {
    std::string type;
    std::string data;
    const std::string& rawType() const { return type; }
    Data rawData() const { return Data::fromString(data); }
};

TEST(PasteboardItemExtrasTest, EntriesSetTheirDataInOrderAndALaterTypeReplacesAnEarlier) {
    const std::vector<Entry> entries = {
        {"public.html", "<b>old</b>"},
        {"public.utf8-plain-text", "text"},
        {"public.html", "<b>new</b>"},
    };
    // Types keep the order of their first appearance, but a repeated type's later data wins. So
    // public.html stays first yet holds the new markup.
    const PasteboardItem item = OV::pasteboardItemFromRawTypesAndData(entries);
    EXPECT_THAT(item.types(), ElementsAre("public.html", "public.utf8-plain-text"));
    EXPECT_EQ(item.dataForType("public.html"), Data::fromString("<b>new</b>"));
    EXPECT_EQ(item.dataForType("public.utf8-plain-text"), Data::fromString("text"));

    // Lists of shared entries give the same item.
    std::vector<std::shared_ptr<const Entry>> shared;
    for (const Entry& entry : entries)
        shared.push_back(std::make_shared<const Entry>(entry));
    // The same entries behind shared pointers must build an equal item.
    EXPECT_EQ(OV::pasteboardItemFromRawTypesAndData(shared), item);

    // A list with no entries gives an item with no types.
    EXPECT_TRUE(OV::pasteboardItemFromRawTypesAndData(std::vector<Entry>()).types().empty());
}

TEST(PasteboardItemExtrasTest, OneItemPerListInOrder) {
    const std::vector<std::vector<Entry>> lists = {
        {{"public.utf8-plain-text", "first"}},
        {},
        {{"public.png", "png"}, {"public.tiff", "tiff"}},
    };
    // An empty list still yields an empty item in its place, so item indexes match list indexes.
    const std::vector<PasteboardItem> items = OV::pasteboardItemsFromRawEntryLists(lists);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].dataForType("public.utf8-plain-text"), Data::fromString("first"));
    EXPECT_TRUE(items[1].types().empty());
    EXPECT_THAT(items[2].types(), ElementsAre("public.png", "public.tiff"));
}

TEST(PasteboardItemExtrasTest, SetPasteboardItemDataSetsTheType) {
    PasteboardItem item;
    // Setting the data also registers the type, so the data can be read back under it.
    OV::setPasteboardItemData(item, "public.rtf", Data::fromString("{\\rtf1}"));
    EXPECT_EQ(item.dataForType("public.rtf"), Data::fromString("{\\rtf1}"));
}

} // namespace
