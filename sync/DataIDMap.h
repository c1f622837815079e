#pragma once

// Translation between the IDs a piece of data has in this machine's store (local) and on
// every site (global). The sync engine asks it when it applies remote changes to the store
// and when it logs local ones; LogDataIDMap answers from the change log.

#include <string>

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
