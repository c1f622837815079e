#pragma once

// Records of stored clippings, lists and applications as the sync engine sends them, for
// tests that compare what sites hold or make downloads by hand. A clipping's references
// name its list and application by the IDs their own data derives.

#include "foundation/data/Bytes.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardContentsSerializer.h"
#include "model/PasteboardObjectGlobalID.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <functional>
#include <memory>
#include <string>

namespace pasteboardRecords {

inline bool isSynced(const platform::store::ManagedObject& object) {
    const std::string& entity = object.entity().name();
    return entity == PasteboardContents::entityName ||
           entity == PasteboardContentsList::entityName ||
           entity == PasteboardContentsApp::entityName;
}

inline std::shared_ptr<OV::Bytes> record(platform::store::ManagedObject& object) {
    OV::PasteboardContentsSerializer serializer([](platform::store::ManagedObject& related) {
        return deriveGlobalIDFromPasteboardObject(related);
    });
    return serializer.serializeObject(object);
}

inline std::string recordText(platform::store::ManagedObject& object) {
    const auto bytes = record(object);
    return std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length());
}

// Calls `visit` with every clipping, list and application of the store, on a context of
// its own.
inline void forEachObject(const std::shared_ptr<platform::store::Store>& store,
                          const std::function<void(platform::store::ManagedObject&)>& visit) {
    auto context = createPrivate(store);
    context->performAndWait([&] {
        for (const char* entity :
             {PasteboardContents::entityName, PasteboardContentsList::entityName,
              PasteboardContentsApp::entityName})
            for (auto& object : allOfEntity(*context, entity))
                visit(*object);
    });
}

} // namespace pasteboardRecords
