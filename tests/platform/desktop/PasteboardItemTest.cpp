/*
 * Tests PasteboardItem as an ordered map from type to data. A type keeps the place it had when
 * first set, while later settings replace its data. A type that was never set reads as nullopt,
 * but empty data reads back as empty data. Equality depends on the order of the types as well as
 * on their data.
 */
#include "platform/desktop/PasteboardItem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using platform::Data;
using platform::PasteboardItem;
using testing::ElementsAre;

namespace {

TEST(PasteboardItemTest, KeepsTypesInTheOrderTheyCameAndReplacesDataInPlace) {
    PasteboardItem item;
    item.setDataForType(Data::fromString("{\\rtf1 a}"), "public.rtf");
    item.setDataForType(Data::fromString("a"), "public.utf8-plain-text");
    // Setting public.rtf a second time replaces its data without moving it behind the plain text.
    item.setDataForType(Data::fromString("{\\rtf1 b}"), "public.rtf");

    EXPECT_THAT(item.types(), ElementsAre("public.rtf", "public.utf8-plain-text"));
    EXPECT_EQ(item.dataForType("public.rtf"), Data::fromString("{\\rtf1 b}"));
    EXPECT_EQ(item.dataForType("public.utf8-plain-text"), Data::fromString("a"));
    EXPECT_EQ(item.dataForType("public.html"), std::nullopt);
}

TEST(PasteboardItemTest, EmptyDataIsDataAndEqualItemsHaveTheSameTypesInTheSameOrder) {
    PasteboardItem item;
    item.setDataForType(Data(), "public.png");
    EXPECT_EQ(item.dataForType("public.png"), Data());

    PasteboardItem first, second;
    first.setDataForType(Data::fromString("x"), "a");
    first.setDataForType(Data::fromString("y"), "b");
    second.setDataForType(Data::fromString("y"), "b");
    second.setDataForType(Data::fromString("x"), "a");
    // The same types and data in a different order, so the items are not equal.
    EXPECT_NE(first, second);
    second = first;
    EXPECT_EQ(first, second);
}

} // namespace
