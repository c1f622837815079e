/*
 * Answers data-ID lookups from the change log, giving a deleted item no local ID. Any Error the
 * log throws gets the ID being mapped put before its message and is then rethrown.
 */
#include "sync/LogDataIDMap.h"

#include "foundation/runtime/Error.h"
#include "sync/ChangeLog.h"

namespace OV::Sync {

std::string LogDataIDMap::localIDFromGlobalID(const std::string& globalID) {
    try {
        bool isTombstone = false;
        std::string localID = log_.localIDFromGlobalDataID(globalID, isTombstone);
        // Whatever local ID the log gives for a tombstone is dropped, so callers see a deleted
        // item the same as an unknown one.
        return isTombstone ? std::string() : localID;
    } catch (Error& error) {
        error.setMessage("Error in mapping global data ID '" + globalID +
                         "' to its local ID: " + error.message());
        // A bare throw rethrows the same caught object, so the caller sees the longer message.
        throw;
    }
}

std::string LogDataIDMap::globalIDFromLocalID(const std::string& localID) {
    try {
        return log_.globalIDFromLocalDataID(localID);
    } catch (Error& error) {
        error.setMessage("Error in mapping local data ID '" + localID +
                         "' to its global ID: " + error.message());
        throw;
    }
}

} // namespace OV::Sync
