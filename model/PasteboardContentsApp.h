#pragma once

#include "platform/base/Date.h"
#include "platform/image/Image.h"
#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>

// An application that clippings were copied from: the name and icon shown beside a
// clipping, and the flag that blocks recording from it. Its `entries` are its clippings.
class PasteboardContentsApp : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsApp";

    std::string name();
    void setName(const std::string& name);
    std::optional<std::string> bundleID();
    void setBundleID(const std::optional<std::string>& bundleID);
    // The null image when there is none.
    platform::Image icon();
    void setIcon(const platform::Image& icon);
    // A nil flag counts as not blacklisted.
    bool blacklisted();
    void setBlacklisted(bool blacklisted);
    std::optional<platform::Date> trashDate();
    void setTrashDate(const std::optional<platform::Date>& date);
};
