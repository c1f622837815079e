/*
 * Collects local changes into one upload request, converting each through the converter and
 * writing data sent as files into the batch's folder. A change is refused once the record count or
 * estimated record bytes would pass their limits; file bytes are only summed for the log. The
 * latest site clock becomes an extra record appended by takeRecords unless omitVectorClockRecord
 * was called.
 */
#include "cloudsync/iCloudUploadBatch.h"

#include "foundation/Log.h"

#include <atomic>

namespace OV::Sync {

iCloudUploadBatch::iCloudUploadBatch(std::uint64_t maxRecords, std::uint64_t maxBytes,
                                     const CKRecordConverter& converter, std::string folder)
    : maxRecords_(maxRecords), maxBytes_(maxBytes), converter_(converter),
      folder_(std::move(folder)) {}

bool iCloudUploadBatch::addChange(const Change& change, const VectorClock& siteClock) {
    // Room for this record and the clock record.
    if (records_.size() + 2 > maxRecords_) return false;
    std::uint64_t assetBytes = 0;
    auto [record, estimate] = converter_.ckRecordFromChange(change, folder_, assetBytes);
    const std::uint64_t clockEstimate =
        CKRecordConverter::estimatedSizeOfVectorClockRecord(siteClock);
    if (clockEstimate + estimate + recordBytes_ > maxBytes_) return false;
    records_.push_back(std::move(record));
    recordBytes_ += estimate;
    // File bytes are counted only for the log below and never limit the batch.
    assetBytes_ += assetBytes;
    if (!omitsVectorClock_) siteClock_ = std::make_unique<VectorClock>(siteClock);
    return true;
}

std::uint64_t iCloudUploadBatch::recordCount() {
    return records_.size() + (siteClock_ ? 1 : 0);
}

void iCloudUploadBatch::omitVectorClockRecord() {
    siteClock_.reset();
    omitsVectorClock_ = true;
}

std::vector<iCloudUploadBatch::Record> iCloudUploadBatch::takeRecords() {
    std::vector<Record> records = std::move(records_);
    if (!records.empty()) {
        if (isSyncLogEnabled()) {
            static std::atomic<std::uint64_t> totalBytes = 0;
            static std::atomic<long long> batchNumber = 0;
            totalBytes += recordBytes_ + assetBytes_;
            logMessage("BATCH %lld: COUNT %ld, RECORDS %.2lf MB, ASSETS %.2lf MB, TOTAL %.2lf MB\n",
                       ++batchNumber, static_cast<long>(records.size()), recordBytes_ / 1e6,
                       assetBytes_ / 1e6, static_cast<double>(totalBytes.load()) / 1e6);
        }
        // The clock record is appended after the change records, and an empty batch returns no
        // records at all.
        if (siteClock_) records.push_back(converter_.ckRecordFromVectorClock(*siteClock_).first);
    }
    // Clearing the moved-from vector puts it in a known empty state before the batch is filled
    // again.
    records_.clear();
    recordBytes_ = 0;
    assetBytes_ = 0;
    siteClock_.reset();
    return records;
}

} // namespace OV::Sync
