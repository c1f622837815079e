/*
 * Keeps sources in the order added. localAppDataFor() scans them and answers the first whose test
 * accepts the ID, skipping entries with an empty test.
 */
#include "sync/LocalAppDataSet.h"

namespace OV::Sync {

void LocalAppDataSet::addLocalAppData(std::unique_ptr<LocalAppData> data, OwnershipTest owns) {
    entries_.push_back({std::move(data), std::move(owns)});
}

LocalAppData* LocalAppDataSet::localAppDataFor(const std::string& globalDataID) {
    for (const Entry& entry : entries_) {
        if (entry.owns && entry.owns(globalDataID)) return entry.data.get();
    }
    return nullptr;
}

void LocalAppDataSet::setRecoversInterruptedIntegration(bool recovers) {
    // Every source hears it, whether or not it owns any ID.
    for (const Entry& entry : entries_)
        entry.data->setRecoversInterruptedIntegration(recovers);
}

} // namespace OV::Sync
