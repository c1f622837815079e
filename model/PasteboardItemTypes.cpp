/*
 * Copies a pasteboard item keeping only the types a predicate accepts; the exclusion form passes a
 * predicate that rejects each listed type.
 */
#include "model/PasteboardItemTypes.h"

#include <algorithm>

platform::PasteboardItem
duplicateWithSelectedTypes(const platform::PasteboardItem& item,
                           const std::function<bool(const std::string& type)>& selected) {
    platform::PasteboardItem copy;
    for (const std::string& type : item.types())
        if (selected(type))
            copy.setDataForType(item.dataForType(type).value_or(platform::Data()), type);
    return copy;
}

platform::PasteboardItem duplicateWithoutTypes(const platform::PasteboardItem& item,
                                               const std::vector<std::string>& types) {
    return duplicateWithSelectedTypes(item, [&](const std::string& type) {
        return std::find(types.begin(), types.end(), type) == types.end();
    });
}
