/*
 * Converts sync Change objects to cloud records and back, and builds vector clock records. When
 * reading, field<T> pulls typed values and throws when a field holds the wrong kind, and file
 * locations from a record are kept only when the disk cache checker recognises their global URL.
 * When writing, a data change keeps small serialized data inline in the record and moves larger
 * data to a file asset in the upload folder, turns each local folder into a zip asset, and returns
 * a size estimate alongside the record. The estimates start from fixed base figures and add the
 * lengths of the variable text and data fields.
 */
#include "cloudsync/ChangeRecordConverter.h"

#include "foundation/data/ByteBuffer.h"
#include "foundation/data/FileBytes.h"
#include "foundation/files/Folders.h"
#include "foundation/net/URLExtras.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "model/DiskCache.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/URL.h"
#include "platform/base/UUID.h"

#include <filesystem>
#include <zip.h>

namespace OV::Sync {

using platform::URL;
using platform::cloud::Asset;
using platform::cloud::FieldValue;

namespace {

// The field's value when it is there; nullptr when it is missing. A field of another kind
// than `T` throws: the record was not written by this format.
template <class T> const T* field(const ChangeRecordConverter::Record& record, const char* name) {
    // A missing field gives nullptr, so each caller picks its own default; a field holding another
    // alternative throws.
    auto found = record.fields.find(name);
    if (found == record.fields.end()) return nullptr;
    const T* value = std::get_if<T>(&found->second);
    if (!value) throw Error(std::string("Field '") + name + "' has the wrong kind of value", 0);
    return value;
}

// A missing count reads as 0.
std::uint64_t unsignedCount(const std::int64_t* value) {
    return value ? static_cast<std::uint64_t>(*value) : 0;
}

// Adds the folder's contents (not the folder itself) to the archive, folders as folder
// entries. Links are left out, as the unzip on the other side would leave them out.
void addFolderContents(zip_t* archive, const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Names are relative to root with forward slashes, so root/a/b.txt is added as a/b.txt.
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink()) continue;
        if (entry.is_directory()) {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw Error(zip_strerror(archive), 0);
        } else if (entry.is_regular_file()) {
            // Start 0 and length -1 take the whole file.
            zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
            if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
                // zip_file_add takes ownership of the source only when it succeeds, so on failure
                // it is freed here.
                if (source) zip_source_free(source);
                throw Error(zip_strerror(archive), 0);
            }
        }
    }
}

Asset assetWithData(const Bytes& data, const std::string& uploadFolder) {
    try {
        createFolderIfNeeded(uploadFolder);
        // Each asset gets a fresh UUID file name, so assets of different changes never share a
        // file.
        const std::string path = uploadFolder + "/" + platform::newUUIDString();
        platform::ErrorInfo error;
        if (!platform::writeFileAtomically(
                path, std::string_view(reinterpret_cast<const char*>(data.bytes()), data.length()),
                &error))
            throw Error("Unable to write data to file '" + path + "'", 0);
        return Asset{path};
    } catch (const Error& error) {
        // Errors from making the folder or writing the file are rethrown with one prefix, keeping
        // their code.
        throw Error("Can't create asset: " + error.message(), error.code());
    }
}

Asset assetWithZippedFolder(const std::string& folder, const std::string& uploadFolder) {
    createFolderIfNeeded(uploadFolder);
    const std::string path = uploadFolder + "/" + platform::newUUIDString() + ".zip";
    // One error text covers every step that can fail.
    const auto fail = [&] {
        return Error("Unable to zip up folder '" + folder + "' to file '" + path + "'", 0);
    };
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw fail();
    try {
        addFolderContents(archive, folder);
    } catch (const std::exception&) {
        // zip_discard frees the archive without writing it.
        zip_discard(archive);
        throw fail();
    }
    // The archive is written at close, so a failure there is discarded and reported the same way.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        throw fail();
    }
    // An empty folder makes no archive file at all; the other side unpacks an empty one.
    if (!std::filesystem::exists(path))
        platform::writeFileAtomically(path, "PK\x05\x06" + std::string(18, '\0'), nullptr);
    return Asset{path};
}

} // namespace

// The checker's root is never used: it only answers whether a URL names a cache item.
ChangeRecordConverter::ChangeRecordConverter()
    : locationChecker_(DiskCache::create(URL::fileURL("/nonexistent", true), "local")) {}

ChangeRecordConverter::~ChangeRecordConverter() = default;

bool ChangeRecordConverter::isChangeRecord(const Record& record) {
    return record.type == changeRecordType;
}

bool ChangeRecordConverter::isVectorClockRecord(const Record& record) {
    return record.type == vectorClockRecordType;
}

std::pair<std::string, std::uint64_t>
ChangeRecordConverter::creatorTimeOfRecord(const Record& record) {
    // Missing fields give an empty creator and a count of 0.
    const std::string* creatorID = field<std::string>(record, "creatorID");
    return {creatorID ? *creatorID : std::string(),
            unsignedCount(field<std::int64_t>(record, "creatorCount"))};
}

std::unique_ptr<VectorClock> ChangeRecordConverter::vectorClockFromRecord(const Record& record) {
    // Records of another type give nullptr; a missing vc field parses from an empty string.
    if (!isVectorClockRecord(record)) return nullptr;
    const std::string* text = field<std::string>(record, "vc");
    return VectorClock::fromString(text ? *text : std::string());
}

// Returns the physicalTime of a change record of type 0 that carries neither inline nor asset
// data, and 0 otherwise; unlike field<T>, a physicalTime of the wrong kind reads as 0 instead of
// throwing.
std::int64_t ChangeRecordConverter::isTombstoneRecord(const Record& record) {
    if (!isChangeRecord(record)) return 0;
    auto type = record.fields.find("type");
    if (type == record.fields.end() || type->second != FieldValue(std::int64_t{0})) return 0;
    if (record.fields.contains("serializedData") || record.fields.contains("serializedAsset"))
        return 0;
    auto time = record.fields.find("physicalTime");
    const std::int64_t* seconds =
        time == record.fields.end() ? nullptr : std::get_if<std::int64_t>(&time->second);
    return seconds ? *seconds : 0;
}

std::unique_ptr<Change> ChangeRecordConverter::changeFromRecord(const Record& record) const {
    if (!isChangeRecord(record)) return nullptr;
    const std::int64_t* typeField = field<std::int64_t>(record, "type");
    // The type must fit uint32 before the cast below.
    if (!typeField || *typeField < 0 || *typeField > std::int64_t{UINT32_MAX})
        throw Error("Field 'type' is missing or out of range", 0);
    const auto type = static_cast<std::uint32_t>(*typeField);

    std::string creatorID;
    std::uint64_t creatorCount = 0;
    // Data changes carry their creator in fields; other changes take the first component, in the
    // clock's order, of the vector clock parsed from the record name, and an empty clock leaves an
    // empty creator and 0.
    if (type == DataChange) {
        std::tie(creatorID, creatorCount) = creatorTimeOfRecord(record);
    } else {
        auto clock = VectorClock::fromString(record.name);
        if (!clock->isEmpty()) {
            creatorID = clock->components().begin()->first;
            creatorCount = clock->components().begin()->second;
        }
    }

    std::shared_ptr<Bytes> data;
    // Inline data wins when both fields exist; an empty inline value leaves data null.
    if (const platform::Data* inline_ = field<platform::Data>(record, "serializedData")) {
        if (!inline_->empty())
            data = std::make_shared<ByteBuffer>(inline_->bytes(), inline_->size());
    } else if (const Asset* asset = field<Asset>(record, "serializedAsset")) {
        // Asset data is referenced by its file, not read here.
        data = std::make_shared<FileBytes>(URL::fileURL(asset->path));
    }

    const std::string* vcText = field<std::string>(record, "vc");
    auto vc = VectorClock::fromString(vcText ? *vcText : std::string());
    const std::int64_t* time = field<std::int64_t>(record, "physicalTime");

    auto change = std::make_unique<Change>(
        type, creatorID, creatorCount, *vc, time ? *time : 0, std::string(),
        type == DataChange ? record.name : std::string(), !data, false, data);
    const auto* assets = field<std::vector<Asset>>(record, "fileAssets");
    const auto* locations = field<std::vector<std::string>>(record, "fileAssetsURLStrings");
    if (assets && locations) {
        // Assets and locations pair by index; the extra entries of the longer list are ignored.
        for (std::size_t i = 0; i < std::min(assets->size(), locations->size()); ++i) {
            const std::string& global = (*locations)[i];
            // A location the disk cache doesn't recognise is dropped with a log line instead of
            // failing the whole change.
            if (!acceptsGlobalLocation(global)) {
                logMessage("Dropped file location '%s' of downloaded record '%s': not an item of "
                           "the disk cache",
                           global.c_str(), record.name.c_str());
                continue;
            }
            change->dataLocations().push_back(
                {URL::fileURL((*assets)[i].path).absoluteString(), global});
        }
    }
    change->checkCounts();
    return change;
}

bool ChangeRecordConverter::acceptsGlobalLocation(const std::string& location) const {
    auto url = URL::parse(location);
    // A string that doesn't parse as a URL is rejected before the cache is asked.
    return url && locationChecker_->cacheItemFileURL(*url).has_value();
}

std::pair<ChangeRecordConverter::Record, std::uint64_t>
ChangeRecordConverter::recordFromChange(const Change& change, const std::string& uploadFolder,
                                        std::uint64_t& assetBytes) const {
    // Reset first, since only data moved to an asset adds to it; the returned estimate covers only
    // what stays in the record.
    assetBytes = 0;
    const bool isData = change.type() == DataChange;
    const auto& creator = change.creatorTime();
    // Data changes are named by their global data ID, others by the text of their creator's vector
    // clock.
    const std::string name = isData ? change.globalDataID() : description(creator.vectorClock());
    Record record{changeRecordType, name, {}, {}};
    record.fields["type"] = std::int64_t{change.type()};
    // A data change with creatorID "abc" starts at 1716 + 3 = 1719, then gains 8 for physicalTime,
    // giving 1727.
    std::uint64_t estimate = 1708;
    if (isData) {
        record.fields["creatorID"] = creator.componentID();
        record.fields["creatorCount"] = static_cast<std::int64_t>(creator.count());
        estimate = 1716 + creator.componentID().size();
    } else if (change.type() == BaseHistoryChange) {
        const std::string vc = description(change.vc());
        record.fields["vc"] = vc;
        estimate = 1708 + vc.size();
    }
    record.fields["physicalTime"] = change.physicalTime();
    estimate += 8;
    // Changes other than data changes carry no data and no file assets.
    if (!isData) return {std::move(record), estimate};

    if (const auto& data = change.serializedData(); data && !change.isTombstone()) {
        const std::size_t n = data->length();
        // room is what maxInlineBytes leaves after the fields so far, or 0 once they exceed it;
        // data stays inline only when strictly smaller than room.
        const std::size_t room = estimate > maxInlineBytes ? 0 : maxInlineBytes - estimate;
        if (n < room) {
            record.fields["serializedData"] = platform::Data(data->bytes(), n);
            estimate += n;
        } else {
            record.fields["serializedAsset"] = assetWithData(*data, uploadFolder);
            // Asset bytes are counted apart from the record estimate.
            assetBytes += n;
        }
    }

    std::vector<Asset> assets;
    std::vector<std::string> globals;
    for (const auto& location : change.dataLocations()) {
        auto local = URL::parse(location.local);
        // Locations that aren't file URLs, or whose file no longer exists, are skipped without
        // error.
        if (!local || !local->isFileURL()) continue;
        const std::string path = local->path();
        std::error_code failure;
        // symlink_status doesn't follow links, so a link is never taken for a folder and is added
        // as a file asset.
        const auto status = std::filesystem::symlink_status(path, failure);
        if (failure || !std::filesystem::exists(status)) continue;
        if (std::filesystem::is_directory(status)) {
            assets.push_back(assetWithZippedFolder(path, uploadFolder));
            auto global = URL::parse(location.global);
            // A zipped folder's global URL gets an isFolder query item; a global that doesn't
            // parse is kept as it is.
            globals.push_back(
                global
                    ? URLWithAddedQueryItemName(*global, "isFolder", std::nullopt).absoluteString()
                    : location.global);
        } else {
            assets.push_back(Asset{path});
            globals.push_back(location.global);
        }
    }
    // Both fields are written only when some location remains, and always together, which is the
    // pairing changeFromRecord reads.
    if (!assets.empty()) {
        record.fields["fileAssets"] = std::move(assets);
        record.fields["fileAssetsURLStrings"] = std::move(globals);
    }
    return {std::move(record), estimate};
}

std::pair<ChangeRecordConverter::Record, std::uint64_t>
ChangeRecordConverter::recordFromVectorClock(const VectorClock& clock) const {
    // Every vector clock record gets the same name.
    Record record{vectorClockRecordType, vectorClockRecordName, {}, {}};
    record.fields["vc"] = description(clock);
    return {std::move(record), estimatedSizeOfVectorClockRecord(clock)};
}

std::uint64_t ChangeRecordConverter::estimatedSizeOfVectorClockRecord(const VectorClock& clock) {
    // The clock's text length is added to 1700, so a 40-character description gives 1740.
    return 1700 + description(clock).size();
}

} // namespace OV::Sync
