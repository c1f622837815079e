#pragma once

#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PasteboardContentsItem;

// The contents of one clipping: its ordered items, and beside them the values derived from
// them so that lists, searches and duplicate checks never load the items: the plain
// `string`, the `kinds` mask and the `crc64` of the contents. Deleting a wrapper deletes its
// items.
class PasteboardContentsItemsWrapper : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsItemsWrapper";

    std::vector<std::shared_ptr<PasteboardContentsItem>> items();
    std::optional<std::string> string();
    void setString(const std::optional<std::string>& string);
    std::uint64_t kinds();
    void setKinds(std::uint64_t kinds);
    std::uint64_t crc64();
    void setCrc64(std::uint64_t crc64);
};
