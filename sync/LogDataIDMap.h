#pragma once

// The data-ID map of the sync engine: it answers from the data changes of the change log,
// where a deleted item's tombstone has no local ID to give.
//
//     OV::Sync::LogDataIDMap map(changeLog);
//     std::string localID = map.localIDFromGlobalID(globalID);   // "" when deleted or unknown

#include "model/DataIDMap.h"

namespace OV::Sync {

class ChangeLog;

class LogDataIDMap : public DataIDMap {
public:
    // `log` is not owned and must outlive the map.
    explicit LogDataIDMap(ChangeLog& log) : log_(log) {}

    // Errors of the log come with "Error in mapping global data ID '<id>' to its local ID: "
    // (or "... local data ID '<id>' to its global ID: ") before their message.
    std::string localIDFromGlobalID(const std::string& globalID) override;
    std::string globalIDFromLocalID(const std::string& localID) override;

private:
    ChangeLog& log_;
};

} // namespace OV::Sync
