#pragma once

#include "platform/base/Date.h"
#include "platform/image/Image.h"
#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {
class Context;
}
class PasteboardContents;

// A user list of clippings with its own icon, key equivalent and rank; its ordered
// `entries` are its clippings. Deleting a list posts
// "PasteboardContentsListWillBeDeletedNotification" (user info "object": the list) and
// lets go of its clippings.
class PasteboardContentsList : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsList";
    static constexpr const char* willBeDeletedNotification =
        "PasteboardContentsListWillBeDeletedNotification";
    using Lists = std::vector<std::shared_ptr<PasteboardContentsList>>;
    using Clippings = std::vector<std::shared_ptr<PasteboardContents>>;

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

    // A list created now, ranked as clippings are (minus the whole seconds since 1970).
    static std::shared_ptr<PasteboardContentsList>
    createWithName(const std::string& name, const platform::Image& icon,
                   platform::store::Context& context);
    std::shared_ptr<PasteboardContentsList> cloneInMOC(platform::store::Context& context);
    // Every attribute; the icon only when its pixels differ. Not the entries.
    void setPropertiesFrom(PasteboardContentsList& other);

    // Whether a change of the list matters to the sync engine: a change of its entries
    // alone does not.
    bool hasSyncRelevantChanges();
    // "List object 'name' created on <date>".
    std::string userDescription();

    // Fetches (a failed fetch gives nothing).
    static Lists listsNamed(const std::string& name, platform::store::Context& context);
    static std::shared_ptr<PasteboardContentsList>
    oldestAliveInMOC(platform::store::Context& context);
    static std::size_t liveCountInList(PasteboardContentsList& list,
                                       platform::store::Context& context);
    static std::size_t liveCountInAllStarredListsInMOC(platform::store::Context& context);
    // The `count` oldest live clippings of the list by the date attribute `dateKey`.
    static Clippings oldestLiveCount(std::size_t count, const std::string& dateKey,
                                     PasteboardContentsList& list,
                                     platform::store::Context& context);

protected:
    void prepareForDeletion() override;
};
