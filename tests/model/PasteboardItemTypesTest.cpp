/*
 * Checks that copying a pasteboard item while keeping only some types, picked either by a
 * predicate or by a list of types to drop, gives a new item with the kept types in their original
 * order and with their data, and leaves the source item as it was.
 */
#include "model/PasteboardItemTypes.h"

#include <gtest/gtest.h>

namespace {

using platform::Data;

platform::PasteboardItem threeTypes() {
    platform::PasteboardItem item;
    item.setDataForType(Data::fromString("{\\rtf1}"), "public.rtf");
    item.setDataForType(Data::fromString("text"), "public.utf8-plain-text");
    item.setDataForType(Data(), "org.nspasteboard.ConcealedType");
    return item;
}

TEST(PasteboardItemTypes, CopiesKeepTheOrderAndDataOfTheChosenTypes) {
    const platform::PasteboardItem item = threeTypes();

    const auto texts = duplicateWithSelectedTypes(
        item, [](const std::string& type) { return type.starts_with("public."); });
    EXPECT_EQ(texts.types(), (std::vector<std::string>{"public.rtf", "public.utf8-plain-text"}));
    EXPECT_EQ(texts.dataForType("public.utf8-plain-text"), Data::fromString("text"));

    // Naming a type the item lacks ("x") changes nothing, so dropping the one non-public type
    // gives exactly the predicate's copy.
    const auto unmarked = duplicateWithoutTypes(item, {"org.nspasteboard.ConcealedType", "x"});
    EXPECT_EQ(unmarked, texts);

    EXPECT_EQ(duplicateWithoutTypes(item, {}), item);
    EXPECT_EQ(item, threeTypes()); // the original is untouched
}

} // namespace
