#pragma once

#include <cstdint>

namespace OV::Sync {

// The phase of a site sync, reported to the engine's status callback with a count of the
// changes handled in that phase so far.
enum SyncStatus : std::uint32_t {
    downloadingSyncStatus = 0,
    mergingSyncStatus = 1,
    uploadingSyncStatus = 2,
};

} // namespace OV::Sync
