#pragma once

#include "platform/base/Date.h"
#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::store {
class Context;
}
class PasteboardContentsApp;
class PasteboardContentsItemsWrapper;
class PasteboardContentsList;

// One clipping: what was on the pasteboard at one moment, with its dates, use, place in the
// queue and in a user list, its source application and its trash state (live while
// trashDate is nil). Its contents hang in an items wrapper, so the clipping stays small.
//
// Deleting a clipping posts "PasteboardContentsWillBeDeletedNotification" (user info
// "object": the clipping) and lets go of its source application, deleting an application
// that this leaves without clippings unless it is blacklisted or the context's switch
// mayDeleteAppOnDeletion is off. The switch belongs to one context: a merge turns it off in
// its target only, so clippings deleted by the merge keep their applications while other
// contexts go on as usual.
class PasteboardContents : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContents";
    static constexpr const char* willBeDeletedNotification =
        "PasteboardContentsWillBeDeletedNotification";

    std::optional<std::string> name();
    void setName(const std::optional<std::string>& name);
    platform::Date creationDate();
    void setCreationDate(platform::Date date);
    std::optional<platform::Date> lastUseDate();
    void setLastUseDate(const std::optional<platform::Date>& date);
    std::uint64_t useCount();
    void setUseCount(std::uint64_t count);
    std::optional<double> rowHeight();
    void setRowHeight(const std::optional<double>& height);
    std::optional<std::string> desc();
    void setDesc(const std::optional<std::string>& desc);
    std::optional<std::int64_t> rankInList();
    void setRankInList(const std::optional<std::int64_t>& rank);
    std::optional<std::string> shortcut();
    void setShortcut(const std::optional<std::string>& shortcut);
    std::optional<platform::Date> trashDate();
    void setTrashDate(const std::optional<platform::Date>& date);

    std::shared_ptr<PasteboardContentsItemsWrapper> itemsWrapper();
    bool setItemsWrapper(const std::shared_ptr<PasteboardContentsItemsWrapper>& wrapper);
    std::shared_ptr<PasteboardContentsList> list();
    bool setList(const std::shared_ptr<PasteboardContentsList>& list);
    std::shared_ptr<PasteboardContentsApp> application();
    bool setApplication(const std::shared_ptr<PasteboardContentsApp>& application);

    // Whether deleting a clipping in `context` may delete its source application (true
    // unless switched off there).
    static bool mayDeleteAppOnDeletion(const platform::store::Context& context);
    static void setMayDeleteAppOnDeletion(const platform::store::Context& context, bool may);

protected:
    void prepareForDeletion() override;
};
