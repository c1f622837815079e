/*
 * Resolves a sync global ID to a managed object by asking the map for its local ID, then looking
 * that ID up in the context.
 */
#include "model/DataIDMap.h"

#include "model/ContextExtras.h"

std::shared_ptr<platform::store::ManagedObject>
objectWithGlobalDataID(const std::string& globalID, OV::Sync::DataIDMap& map,
                       platform::store::Context& context) {
    std::string localID = map.localIDFromGlobalID(globalID);
    if (localID.empty()) return nullptr;
    return objectWithLocalID(context, localID);
}
