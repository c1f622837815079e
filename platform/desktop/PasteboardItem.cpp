/*
 * Keeps an item's types and data as an ordered list of pairs, searched linearly by type;
 * setDataForType is the only writer, so each type appears at most once.
 */
#include "platform/desktop/PasteboardItem.h"

#include <algorithm>

namespace platform {

void PasteboardItem::setDataForType(Data data, std::string_view type) {
    // Replacing the data in place keeps the type's first position, so rewriting a type never
    // reorders types().
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& entry) { return entry.first == type; });
    if (entry != entries_.end())
        entry->second = std::move(data);
    else
        entries_.emplace_back(std::string(type), std::move(data));
}

std::vector<std::string> PasteboardItem::types() const {
    std::vector<std::string> types;
    types.reserve(entries_.size());
    for (const auto& entry : entries_)
        types.push_back(entry.first);
    return types;
}

std::optional<Data> PasteboardItem::dataForType(std::string_view type) const {
    for (const auto& entry : entries_)
        if (entry.first == type) return entry.second;
    return std::nullopt;
}

} // namespace platform
