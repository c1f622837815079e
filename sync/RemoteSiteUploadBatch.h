#pragma once

// A batch of local changes that the engine fills and hands back to the site's client for
// upload. The client decides how much fits.

#include "sync/Change.h"
#include "sync/VectorClock.h"

#include <cstdint>

namespace OV::Sync {

class RemoteSiteUploadBatch {
public:
    virtual ~RemoteSiteUploadBatch() = default;

    // Adds the change, with the site clock that includes it; false, adding nothing, when
    // the change would break the batch's limits (it then starts the next batch).
    virtual bool addChange(const Change& change, const VectorClock& siteClock) = 0;
    // Records the upload sends, the site's clock record included.
    virtual std::uint64_t recordCount() = 0;
    virtual std::uint64_t changeCount() = 0;
};

} // namespace OV::Sync
