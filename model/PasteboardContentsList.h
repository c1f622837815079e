#pragma once

#include "platform/base/Date.h"
#include "platform/image/Image.h"
#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A user list of clippings with its own icon, key equivalent and rank; its ordered
// `entries` are its clippings.
class PasteboardContentsList : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsList";

    std::string name();
    void setName(const std::string& name);
    // The null image when there is none.
    platform::Image icon();
    void setIcon(const platform::Image& icon);
    platform::Date creationDate();
    void setCreationDate(platform::Date date);
    std::optional<std::string> keyEquivalent();
    void setKeyEquivalent(const std::optional<std::string>& key);
    std::int64_t keyEquivalentModifierMask();
    void setKeyEquivalentModifierMask(std::int64_t mask);
    std::int64_t rankInList();
    void setRankInList(std::int64_t rank);
    std::optional<platform::Date> trashDate();
    void setTrashDate(const std::optional<platform::Date>& date);
};
