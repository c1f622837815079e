/*
 * Fills one upload request from local changes, turning each change into a record through the
 * converter and writing any data sent as files into the batch's folder. addChange refuses a change
 * once the record count, the estimated record bytes or the file bytes would pass their limits. The
 * site clock from the last accepted change is kept and becomes one extra record appended by
 * takeRecords, unless omitVectorClockRecord was called. The destructor deletes the folder and its
 * files.
 */
#include "cloudsync/SyncServerUploadBatch.h"

#include "foundation/runtime/Log.h"

#include <atomic>
#include <filesystem>
#include <variant>

namespace OV::Sync {

SyncServerUploadBatch::SyncServerUploadBatch(std::uint64_t maxRecords, std::uint64_t maxBytes,
                                             std::uint64_t maxAssetBytes,
                                             const ChangeRecordConverter& converter,
                                             std::string folder)
    : maxRecords_(maxRecords), maxBytes_(maxBytes), maxAssetBytes_(maxAssetBytes),
      converter_(converter), folder_(std::move(folder)) {}

SyncServerUploadBatch::~SyncServerUploadBatch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

namespace {

// The bytes of the files a record sends: its data sent as a file and its file assets (a
// folder went into an archive file already).
std::uint64_t fileBytesOf(const platform::cloud::Record& record) {
    std::uint64_t bytes = 0;
    const auto add = [&](const platform::cloud::Asset& asset) {
        std::error_code error;
        const auto size = std::filesystem::file_size(asset.path, error);
        // A file whose size can't be read counts as 0 bytes.
        if (!error) bytes += size;
    };
    for (const auto& [field, value] : record.fields) {
        if (const auto* asset = std::get_if<platform::cloud::Asset>(&value)) add(*asset);
        if (const auto* assets = std::get_if<std::vector<platform::cloud::Asset>>(&value))
            for (const auto& one : *assets)
                add(one);
    }
    return bytes;
}

} // namespace

bool SyncServerUploadBatch::addChange(const Change& change, const VectorClock& siteClock) {
    // Room for this record and the clock record.
    if (records_.size() + 2 > maxRecords_) return false;
    std::uint64_t dataFileBytes = 0;
    auto [record, estimate] = converter_.recordFromChange(change, folder_, dataFileBytes);
    const std::uint64_t clockEstimate =
        ChangeRecordConverter::estimatedSizeOfVectorClockRecord(siteClock);
    // The clock's estimate is added once per check, since only one clock record is sent whatever
    // the number of changes.
    if (clockEstimate + estimate + recordBytes_ > maxBytes_) return false;
    // The files too are sent (and held) with the request: a batch carries at most
    // maxAssetBytes of them, except a first record that is larger alone.
    const std::uint64_t assetBytes = fileBytesOf(record);
    // An empty batch takes the record whatever its file size, so an oversized record still
    // travels, alone.
    if (!records_.empty() && assetBytes_ + assetBytes > maxAssetBytes_) return false;
    records_.push_back(std::move(record));
    recordBytes_ += estimate;
    assetBytes_ += assetBytes;
    // Each accepted change replaces the kept clock, so the newest clock is sent.
    if (!omitsVectorClock_) siteClock_ = std::make_unique<VectorClock>(siteClock);
    return true;
}

std::uint64_t SyncServerUploadBatch::recordCount() {
    return records_.size() + (siteClock_ ? 1 : 0);
}

void SyncServerUploadBatch::omitVectorClockRecord() {
    siteClock_.reset();
    omitsVectorClock_ = true;
}

std::vector<SyncServerUploadBatch::Record> SyncServerUploadBatch::takeRecords() {
    std::vector<Record> records = std::move(records_);
    if (!records.empty()) {
        if (isSyncLogEnabled()) {
            // Function statics are shared by every batch, so the log numbers batches and totals
            // bytes across the whole process.
            static std::atomic<std::uint64_t> totalBytes = 0;
            static std::atomic<long long> batchNumber = 0;
            totalBytes += recordBytes_ + assetBytes_;
            logMessage("BATCH %lld: COUNT %ld, RECORDS %.2lf MB, ASSETS %.2lf MB, TOTAL %.2lf MB\n",
                       ++batchNumber, static_cast<long>(records.size()), recordBytes_ / 1e6,
                       assetBytes_ / 1e6, static_cast<double>(totalBytes.load()) / 1e6);
        }
        // The clock record goes last and only with at least one change record.
        if (siteClock_) records.push_back(converter_.recordFromVectorClock(*siteClock_).first);
    }
    // A moved-from vector is valid but unspecified; clear() makes the batch reliably empty for
    // reuse.
    records_.clear();
    recordBytes_ = 0;
    assetBytes_ = 0;
    siteClock_.reset();
    return records;
}

} // namespace OV::Sync
