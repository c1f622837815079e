#include "model/PasteboardDBCleanup.h"

#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/store/Context.h"

#include <unordered_set>

using platform::store::Context;
using platform::store::ObjectID;

std::shared_ptr<Context> PasteboardDBCleanup::mayCleanUpDBWithCoordinator(
    const std::shared_ptr<platform::store::Store>& store) {
    auto context = createPrivate(store);
    std::optional<std::size_t> markers;
    context->performAndWait([&] {
        markers = PasteboardContentsItemsWrapper::countHavingCRC64(
            PasteboardDB::unlinkedItemsRemovedMarker, *context, nullptr);
    });
    if (markers != std::size_t(0)) return nullptr;
    removeOrphanedItems(context);
    return context;
}

void PasteboardDBCleanup::removeOrphanedItems(const std::shared_ptr<Context>& context) {
    auto linked = std::make_shared<std::unordered_set<ObjectID, ObjectID::Hash>>();
    auto all = std::make_shared<ManagedObjects>();
    context->performAndWait([&] {
        // Only the member lists are read: the items stay faults, their data on disk.
        for (const auto& object : allOfEntity(*context, PasteboardContents::entityName)) {
            auto wrapper = static_cast<PasteboardContents&>(*object).itemsWrapper();
            if (!wrapper) continue;
            for (const auto& item : wrapper->objects("items"))
                linked->insert(item->objectID());
        }
        OV::logMessage("\tLinked items: %ld", long(linked->size()));
        *all = allOfEntity(*context, PasteboardContentsItem::entityName);
    });
    context->perform([context, linked, all] {
        ManagedObjects unlinked;
        for (const auto& item : *all)
            if (!linked->contains(item->objectID())) unlinked.push_back(item);
        OV::logMessage("\tUnlinked items: %ld", long(unlinked.size()));
        for (const auto& item : unlinked) {
            context->deleteObject(item);
            saveOrError(*context, "Can't save deletion of unlinked item");
        }
        if (!unlinked.empty())
            OV::logMessage("\tDELETED unlinked items: %ld", long(unlinked.size()));
        if (PasteboardContentsItemsWrapper::countHavingCRC64(
                PasteboardDB::unlinkedItemsRemovedMarker, *context, nullptr) == std::size_t(0)) {
            PasteboardContentsItemsWrapper::createWithCRC64(
                PasteboardDB::unlinkedItemsRemovedMarker, 0, std::nullopt, *context);
            saveOrError(*context, "Can't save DB-cleaned marker");
        }
    });
}

void PasteboardDBCleanup::deleteMostRecentlyCreatedItemsInMOC(Context& context,
                                                              const std::string& key,
                                                              platform::UserDefaults& defaults) {
    std::int64_t count = defaults.integerForKey(key);
    if (count < 1) return;
    for (const auto& clipping :
         PasteboardContents::mostRecentlyCreated(true, context, std::size_t(count)))
        context.deleteObject(clipping);
    saveOrError(context, "Error saving deletion of most recent items");
    defaults.removeObject(key);
}
