#pragma once

#include "platform/base/Date.h"
#include "platform/base/URL.h"
#include "platform/image/Image.h"
#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::store {
class Context;
}

// An application that clippings were copied from: the name and icon shown beside a
// clipping, and the flag that blocks recording from it. Its `entries` are its clippings.
//
// On this desktop an application's bundle identifier is its desktop-entry id
// ("org.gnome.TextEditor") where known, else its window class; the caller supplies it. An
// application without one is told apart by its name, so two such applications never share
// a record.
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

    // A new application; the icon is scaled to fit 20 by 20.
    static std::shared_ptr<PasteboardContentsApp>
    createWithName(const std::string& name, const std::optional<std::string>& bundleID,
                   const platform::Image& icon, platform::store::Context& context);
    std::shared_ptr<PasteboardContentsApp> cloneInMOC(platform::store::Context& context);
    // Name, bundle identifier, flag and trash date; the icon only when its pixels differ.
    void setPropertiesFrom(PasteboardContentsApp& other);

    // Fetches of one application (a failed fetch gives none).
    static std::shared_ptr<PasteboardContentsApp>
    applicationNamed(const std::string& name, platform::store::Context& context);
    static std::shared_ptr<PasteboardContentsApp>
    applicationWithBundleID(const std::string& bundleID, platform::store::Context& context);
    // Both equal; a nil bundle identifier matches only applications without one.
    static std::shared_ptr<PasteboardContentsApp>
    applicationWithName(const std::string& name, const std::optional<std::string>& bundleID,
                        platform::store::Context& context);

    // The source of a new clipping: the application of the bundle identifier, or without
    // one, the application of that name without one; else a new one with the icon.
    static std::shared_ptr<PasteboardContentsApp>
    findOrCreateApplication(const std::string& name, const std::optional<std::string>& bundleID,
                            const platform::Image& icon, platform::store::Context& context);
    // The same, where the caller already asked applicationWithBundleID() for the (non-empty)
    // identifier: `stored` is its answer (null: none), and the store isn't asked again.
    static std::shared_ptr<PasteboardContentsApp>
    findOrCreateApplication(const std::string& name, const std::string& bundleID,
                            std::shared_ptr<PasteboardContentsApp> stored,
                            const platform::Image& icon, platform::store::Context& context);
    // The application of a desktop entry file (its id is the bundle identifier, its "Name"
    // the name).
    static std::shared_ptr<PasteboardContentsApp>
    findOrCreateApplicationAtURL(const platform::URL& url, platform::store::Context& context);
    static std::shared_ptr<PasteboardContentsApp>
    findOrCreateWithName(const std::string& name, const std::optional<std::string>& bundleID,
                         platform::store::Context& context);

    // Deletes every application that is not blacklisted and has no clippings, then saves
    // (errors ignored).
    static void deleteUnusedAppsInMOC(platform::store::Context& context);

    // "App object 'name'".
    std::string userDescription();
};
