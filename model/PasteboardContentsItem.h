#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/base/Data.h"
#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>

class PasteboardContentsItemsWrapper;

// One pasteboard item of a clipping: its types-and-data in pasteboard order, and a bookmark
// of the file its file-URL entry names. Deleting an item posts
// "PasteboardContentsItemWillBeDeletedNotification" (user info "object": the item), upon
// which the disk cache releases the item's files once the deletion is saved.
class PasteboardContentsItem : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsItem";
    static constexpr const char* willBeDeletedNotification =
        "PasteboardContentsItemWillBeDeletedNotification";

    // The entries; empty when there are none (or the stored ones can't be read).
    TADs typesAndData();
    // Stores the entries as they are.
    bool setTypesAndData(TADs entries);
    std::optional<platform::Data> bookmarkForFileURL();
    void setBookmarkForFileURL(const std::optional<platform::Data>& bookmark);
    std::shared_ptr<PasteboardContentsItemsWrapper> wrapper();

protected:
    void prepareForDeletion() override;
};
