// Not used by the program yet: the display-list controller and store copies that map data IDs.
#pragma once

// Translation between the IDs a piece of data has in this machine's store (local: the
// object's localID) and on every site (global: "CLIP_...", "LIST_...", "APP_..."). The sync
// engine builds the map (OV::Sync::LogDataIDMap answers from its change log); the model and
// the interface only ask it, through this interface:
//
//     auto list = objectWithGlobalDataID(savedGlobalID, map, *context);   // null when unknown

#include <memory>
#include <string>

namespace platform::store {
class Context;
class ManagedObject;
} // namespace platform::store

namespace OV::Sync {

class DataIDMap {
public:
    virtual ~DataIDMap() = default;

    // The local ID of live data with the global ID; empty when there is none.
    virtual std::string localIDFromGlobalID(const std::string& globalID) = 0;
    // The global ID of the data with the local ID; empty when there is none.
    virtual std::string globalIDFromLocalID(const std::string& localID) = 0;
};

} // namespace OV::Sync

// The object the map's local ID for `globalID` names in the context; null when the map
// knows no local ID for it or the object is gone. Errors of the map (OV::Error) pass on.
std::shared_ptr<platform::store::ManagedObject>
objectWithGlobalDataID(const std::string& globalID, OV::Sync::DataIDMap& map,
                       platform::store::Context& context);
