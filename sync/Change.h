#pragma once

// One entry of the change log: what happened to one piece of synchronised data (a
// clipping, a list, an application record or a settings key), by which site, at which
// logical and wall-clock time, with the data itself when it has to travel.
//
//     OV::Sync::Change change("store://clipping/12", "CLIP_ab12_2024-05-01 10:00:00 +0000");
//     localChangeManager.prepareNewLocalChange(change);   // creator time and time stamp
//     localChangeManager.addChange(change);
//
// A change is identified in the log by its creator time (site ID and count); a data change
// also by its global data ID, and by its local data ID where it has one. A change built
// from another machine's record must pass `checkCounts` before it goes anywhere.

#include "foundation/data/Bytes.h"
#include "sync/VectorClock.h"
#include "sync/VectorClockComponent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV::Sync {

enum ChangeType : std::uint32_t {
    // A write or a deletion of one piece of data, named by its global data ID.
    DataChange = 0,
    // A creator's base clock, from which the clocks of its later changes are rebuilt.
    BaseHistoryChange = 1,
};

class Change {
public:
    // A file that belongs to the data: where it is on this machine and where it travels.
    struct DataLocation {
        std::string local;
        std::string global;
        friend bool operator==(const DataLocation&, const DataLocation&) = default;
    };
    using DataLocations = std::vector<DataLocation>;

    // A base-history change with nothing set.
    Change() : Change(BaseHistoryChange) {}
    explicit Change(std::uint32_t type) : type_(type) {}
    // A data change of the two IDs.
    Change(std::string localDataID, std::string globalDataID);
    Change(std::uint32_t type, const std::string& creatorID, std::uint64_t creatorCount,
           const VectorClock& vc, std::int64_t physicalTime, std::string localDataID,
           std::string globalDataID, bool isTombstone, bool isPending,
           std::shared_ptr<Bytes> serializedData);
    Change(const Change&) = default;
    Change& operator=(const Change&) = default;
    virtual ~Change() = default;

    std::uint32_t type() const { return type_; }

    const VectorClockComponent& creatorTime() const { return creatorTime_; }
    void setCreatorTime(const std::string& siteID, std::uint64_t count) {
        creatorTime_.set(siteID, count);
    }

    // The clock as stored with the change; may be empty.
    const VectorClock& vc() const { return vc_; }
    void setVectorClock(const VectorClock& vc);
    // The stored clock, or the creator time's clock when the stored one is empty.
    const VectorClock& vectorClock() const;

    std::int64_t physicalTime() const { return physicalTime_; }
    void setPhysicalTime(std::int64_t seconds) { physicalTime_ = seconds; }

    const std::string& localDataID() const { return localDataID_; }
    void setLocalDataID(std::string id) { localDataID_ = std::move(id); }
    const std::string& globalDataID() const { return globalDataID_; }

    bool isTombstone() const { return isTombstone_; }
    void setTombstone(bool isTombstone) { isTombstone_ = isTombstone; }
    bool isPending() const { return isPending_; }
    void setPending(bool isPending) { isPending_ = isPending; }

    const std::shared_ptr<Bytes>& serializedData() const { return serializedData_; }
    void setSerializedData(std::shared_ptr<Bytes> data) { serializedData_ = std::move(data); }

    const DataLocations& dataLocations() const { return dataLocations_; }
    DataLocations& dataLocations() { return dataLocations_; }

    // Length of the serialised data; 0 without data.
    std::size_t dataSize() const;
    // What the change takes in a record, roughly: data, stored clock text, IDs and 22.
    std::size_t estimatedSize() const;
    // "type:<creator>:[clock]:time:local:global:TS:P:(n bytes)", then the data locations.
    std::string description() const;

    // Throws OV::Error when the creator count or a count of the clock is above
    // VectorClock::maxCount: such a change could never be logged, and letting it in would
    // make every later sync fail on it.
    void checkCounts() const;

private:
    std::uint32_t type_;
    VectorClockComponent creatorTime_;
    VectorClock vc_;
    std::int64_t physicalTime_ = 0;
    std::string localDataID_;
    std::string globalDataID_;
    bool isTombstone_ = false;
    bool isPending_ = false;
    std::shared_ptr<Bytes> serializedData_;
    DataLocations dataLocations_;
};

} // namespace OV::Sync
