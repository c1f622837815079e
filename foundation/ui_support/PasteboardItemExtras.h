// Not used by the program yet: item-provider writing, which builds pasteboard items of clippings.
#pragma once

#include "platform/base/Data.h"
#include "platform/desktop/PasteboardItem.h"

#include <concepts>
#include <ranges>
#include <string_view>
#include <type_traits>
#include <vector>

namespace OV {

// Building pasteboard items from stored clipping entries: each entry of an item gives one
// type and its data, in the entry's order, the form in which a clipping goes back to the
// clipboard.

// A stored entry: one type with its data.
template <typename Entry>
concept RawTypeAndData = requires(const Entry& entry) {
    { entry.rawType() } -> std::convertible_to<std::string_view>;
    { entry.rawData() } -> std::convertible_to<platform::Data>;
};

// An entry, or a pointer (plain or smart) to one, as lists of shared entries hold them.
template <typename Element>
concept RawEntry = RawTypeAndData<Element> || requires(const Element& element) {
    requires RawTypeAndData<std::remove_cvref_t<decltype(*element)>>;
};

template <typename Entries>
concept RawEntryList =
    std::ranges::input_range<const Entries> && RawEntry<std::ranges::range_value_t<Entries>>;

// Sets the data of the type on the item.
void setPasteboardItemData(platform::PasteboardItem& item, std::string_view type,
                           const platform::Data& data);

// A new item with each entry's data set for its type, in order; a later entry of a type
// replaces the data of an earlier one, which keeps its place.
template <RawEntryList Entries>
platform::PasteboardItem pasteboardItemFromRawTypesAndData(const Entries& entries) {
    platform::PasteboardItem item;
    for (const auto& element : entries) {
        const auto& entry = [&]() -> const auto& {
            if constexpr (RawTypeAndData<std::remove_cvref_t<decltype(element)>>)
                return element;
            else
                return *element;
        }
        ();
        setPasteboardItemData(item, entry.rawType(), entry.rawData());
    }
    return item;
}

// One item per list of entries, in order.
template <std::ranges::input_range Lists>
requires RawEntryList<std::ranges::range_value_t<Lists>> std::vector<platform::PasteboardItem>
pasteboardItemsFromRawEntryLists(const Lists& lists) {
    std::vector<platform::PasteboardItem> items;
    for (const auto& entries : lists)
        items.push_back(pasteboardItemFromRawTypesAndData(entries));
    return items;
}

} // namespace OV
