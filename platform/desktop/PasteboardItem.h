#pragma once

#include "platform/base/Data.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One item of clipboard contents: the same contents under several
// types, each type with its data, in the order the writer prefers them ("public.rtf"
// before "public.utf8-plain-text", say). Types are type identifiers as the rest of the
// program names them; the X11 clipboard code maps them to targets.
//
// A plain value: items are built, then handed to the pasteboard that writes them.
//
//     platform::PasteboardItem item;
//     item.setDataForType(rtf, "public.rtf");
//     item.setDataForType(text, "public.utf8-plain-text");
//     item.types();   // {"public.rtf", "public.utf8-plain-text"}
class PasteboardItem {
public:
    // Sets the data of a type. A type the item already has keeps its place in the order and
    // gets the new data; a new type goes last.
    void setDataForType(Data data, std::string_view type);

    // The types in order.
    std::vector<std::string> types() const;
    // The data of a type, nullopt when the item does not have it.
    std::optional<Data> dataForType(std::string_view type) const;

    bool operator==(const PasteboardItem&) const = default;

private:
    std::vector<std::pair<std::string, Data>> entries_;
};

} // namespace platform
