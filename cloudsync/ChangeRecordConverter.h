#pragma once

// The record format of the sync zone, both ways: every change of the change log travels
// as one record of type "Changes", and the uploading site's vector clock as the one record
// "iCloudVectorClock" of type "VectorClock".
//
//     ChangeRecordConverter converter;
//     std::uint64_t assetBytes = 0;
//     auto [record, estimate] = converter.recordFromChange(change, batchFolder, assetBytes);
//     log.withCachedSystemFields(record);   // on the client's queue
//     ...
//     auto change = converter.changeFromRecord(downloaded);   // throws when malformed
//
// A "Changes" record holds "type", "creatorID" and "creatorCount" (data changes), "vc"
// (base-history changes), "physicalTime", the data inline ("serializedData") or as a file
// ("serializedAsset"), and the change's files as "fileAssets" with their disk-cache
// locations in "fileAssetsURLStrings" (a folder travels as a zip archive, its location
// marked with the query item "isFolder"). A data change's record is named by its global
// data ID, any other by its creator time ("<site> <count>"); the record-zone layer takes
// names of any length, so no ID is too odd to upload.
//
// Records come from other machines, so reading one trusts nothing: a field of the wrong
// kind, a clock or count that can't be logged, or a file location that is not one of the
// disk cache's own items makes changeFromRecord throw (or, for a location, drop that
// file), and the caller drops the record.

#include "platform/cloud/Record.h"
#include "sync/Change.h"
#include "sync/VectorClock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class DiskCache;

namespace OV::Sync {

// Formerly CKRecordConverter.
class ChangeRecordConverter {
public:
    using Record = platform::cloud::Record;

    // Data of this many bytes and more (with the record's other fields) goes as a file.
    static constexpr std::size_t maxInlineBytes = 995'000;
    static constexpr const char* changeRecordType = "Changes";
    static constexpr const char* vectorClockRecordType = "VectorClock";
    static constexpr const char* vectorClockRecordName = "iCloudVectorClock";

    // Records are built without the download log, on whatever thread fills a batch; the
    // client gives them the cached change tags on its own queue (withCachedSystemFields).
    ChangeRecordConverter();
    ~ChangeRecordConverter();

    static bool isChangeRecord(const Record& record);
    static bool isVectorClockRecord(const Record& record);
    // The creator time of a "Changes" record: ("creatorID", "creatorCount").
    static std::pair<std::string, std::uint64_t> creatorTimeOfRecord(const Record& record);
    // The clock of a "VectorClock" record; null for any other. Throws for a bad clock text.
    static std::unique_ptr<VectorClock> vectorClockFromRecord(const Record& record);
    // The tombstone time of a deletion record, else 0.
    static std::int64_t isTombstoneRecord(const Record& record);

    // The change a downloaded "Changes" record holds; null for another type. Throws
    // OV::Error for a malformed record.
    std::unique_ptr<Change> changeFromRecord(const Record& record) const;
    // The record of a change (with no change tag) and its estimated upload size. Data sent
    // as a file is written in `uploadFolder`; `assetBytes` is set to its size. Throws
    // OV::Error when a file can't be written.
    std::pair<Record, std::uint64_t> recordFromChange(const Change& change,
                                                      const std::string& uploadFolder,
                                                      std::uint64_t& assetBytes) const;
    std::pair<Record, std::uint64_t> recordFromVectorClock(const VectorClock& clock) const;
    static std::uint64_t estimatedSizeOfVectorClockRecord(const VectorClock& clock);

    // Whether `location` names an item of the clipping store's disk cache (scheme "local",
    // a UUID folder and one plain name in it, nothing else): the only kind of place a
    // downloaded file may be written to.
    bool acceptsGlobalLocation(const std::string& location) const;

private:
    // Checks locations only; never reads or writes a file.
    std::shared_ptr<DiskCache> locationChecker_;
};

} // namespace OV::Sync
