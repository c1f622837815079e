#include "model/PasteboardDBCleanup.h"

#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardDB.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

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

namespace {

// Clippings and items are read this many at a time, each batch let go before the next: a
// store of any size is gone through in bounded memory.
constexpr std::size_t cleanUpBatch = 1000;

// Runs `each` on every object of the entity, a batch at a time, in the order of their rows.
// The objects are faults that hold only the value of the to-one `key`. False when a fetch
// fails (logged).
bool forEachHolding(Context& context, const std::string& entityName, const std::string& key,
                    const std::function<void(platform::store::ManagedObject&)>& each) {
    for (std::size_t offset = 0;; offset += cleanUpBatch) {
        platform::ErrorInfo error;
        const auto batch = context.fetch(platform::store::FetchRequest::forEntity(entityName)
                                             .batchSize(platform::store::FetchRequest::maxBatchSize)
                                             .propertiesToFetch({key})
                                             .offset(offset)
                                             .limit(cleanUpBatch),
                                         &error);
        if (!error.domain.empty()) {
            OV::logMessage("Can't look for unlinked items: %s", error.logText().c_str());
            return false;
        }
        for (const auto& object : batch)
            each(*object);
        if (batch.size() < cleanUpBatch) return true;
    }
}

} // namespace

void PasteboardDBCleanup::removeOrphanedItems(const std::shared_ptr<Context>& context) {
    auto unlinked = std::make_shared<std::vector<ObjectID>>();
    bool found = false;
    context->performAndWait([&] {
        // Only the clippings' wrappers and the items' wrappers are read: the wrappers and
        // items stay faults, their data on disk. An item is linked when a clipping holds its
        // wrapper.
        std::unordered_set<std::int64_t> linkedWrappers;
        found = forEachHolding(*context, PasteboardContents::entityName, "itemsWrapper",
                               [&](platform::store::ManagedObject& clipping) {
                                   if (auto wrapper = clipping.object("itemsWrapper"))
                                       linkedWrappers.insert(wrapper->objectID().row());
                               });
        std::size_t linked = 0;
        found = found && forEachHolding(*context, PasteboardContentsItem::entityName, "wrapper",
                                        [&](platform::store::ManagedObject& item) {
                                            auto wrapper = item.object("wrapper");
                                            if (wrapper &&
                                                linkedWrappers.contains(wrapper->objectID().row()))
                                                ++linked;
                                            else
                                                unlinked->push_back(item.objectID());
                                        });
        OV::logMessage("\tLinked items: %ld", long(linked));
    });
    // A store whose items could not all be read is left as it is, and looked at again at the
    // next opening (no marker).
    if (!found) return;
    context->perform([context, unlinked] {
        OV::logMessage("\tUnlinked items: %ld", long(unlinked->size()));
        for (std::size_t from = 0; from < unlinked->size(); from += cleanUpBatch) {
            const std::size_t to = std::min(unlinked->size(), from + cleanUpBatch);
            for (std::size_t index = from; index < to; ++index)
                if (auto item = context->objectWithID((*unlinked)[index]))
                    context->deleteObject(item);
            saveOrError(*context, "Can't save deletion of unlinked items");
        }
        if (!unlinked->empty())
            OV::logMessage("\tDELETED unlinked items: %ld", long(unlinked->size()));
        if (PasteboardContentsItemsWrapper::countHavingCRC64(
                PasteboardDB::unlinkedItemsRemovedMarker, *context, nullptr) == std::size_t(0)) {
            PasteboardContentsItemsWrapper::createWithCRC64(
                PasteboardDB::unlinkedItemsRemovedMarker, 0, std::nullopt, *context);
            saveOrError(*context, "Can't save DB-cleaned marker");
        }
    });
}

void PasteboardDBCleanup::deleteMostRecentlyCreatedItemsInMOC(Context& context,
                                                              const std::string& key) {
    deleteMostRecentlyCreatedItemsInMOC(context, key, platform::UserDefaults::standard());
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
