#pragma once

#include "platform/base/Data.h"

#include <cstdint>
#include <optional>

namespace platform::cloud {

// Where a reader of a zone's changes stands: everything committed in the zone up to this
// point has been handed out. Callers keep it as bytes (data()/fromData()) and hand it back
// to CloudDatabase::fetchChanges; its contents are the database's business.
//
// A token belongs to one zone and one life of it: after the zone was deleted, purged or
// re-created, or given for another zone, it is refused with changeTokenExpired.
class ChangeToken {
public:
    // nullopt when the bytes are not a token (the caller then fetches from no token).
    static std::optional<ChangeToken> fromData(const Data& data);
    Data data() const;

    bool operator==(const ChangeToken&) const = default;

    // For the database only.
    ChangeToken(std::int64_t zoneID, std::int64_t incarnation, std::int64_t sequence)
        : zoneID_(zoneID), incarnation_(incarnation), sequence_(sequence) {}
    std::int64_t zoneID() const { return zoneID_; }
    std::int64_t incarnation() const { return incarnation_; }
    std::int64_t sequence() const { return sequence_; }

private:
    std::int64_t zoneID_;
    std::int64_t incarnation_;
    std::int64_t sequence_;
};

} // namespace platform::cloud
