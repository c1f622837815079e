#pragma once

// A batch of local changes for the sync zone, filled by the engine on its own queue within
// the limits of one request: at most `maxRecords` records (the site clock's record
// included), `maxBytes` of estimated record size (files sent as assets not counted) and
// `maxAssetBytes` of files sent as assets (a record whose files are larger goes alone), so
// that what one request reads into memory stays bounded.
// Data sent as files is written in a folder of the batch's own, which the client removes
// after the upload.

#include "cloudsync/ChangeRecordConverter.h"
#include "sync/RemoteSiteUploadBatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV::Sync {

// Formerly iCloudUploadBatch.
class SyncServerUploadBatch : public RemoteSiteUploadBatch {
public:
    using Record = platform::cloud::Record;

    // `converter` is not owned and outlives the batch.
    SyncServerUploadBatch(std::uint64_t maxRecords, std::uint64_t maxBytes,
                          std::uint64_t maxAssetBytes, const ChangeRecordConverter& converter,
                          std::string folder);
    // A batch dropped without its upload takes its files with it.
    ~SyncServerUploadBatch() override;

    bool addChange(const Change& change, const VectorClock& siteClock) override;
    std::uint64_t recordCount() override;
    std::uint64_t changeCount() override { return records_.size(); }

    // The batch sends no clock record (an upload-only site).
    void omitVectorClockRecord();
    // The change records, then the site clock's record; the batch is empty afterwards.
    std::vector<Record> takeRecords();

    const std::string& folder() const { return folder_; }

private:
    std::uint64_t maxRecords_;
    std::uint64_t maxBytes_;
    std::uint64_t maxAssetBytes_;
    const ChangeRecordConverter& converter_;
    std::string folder_;
    bool omitsVectorClock_ = false;
    std::vector<Record> records_;
    std::uint64_t recordBytes_ = 0;
    std::uint64_t assetBytes_ = 0;
    std::unique_ptr<VectorClock> siteClock_;
};

} // namespace OV::Sync
