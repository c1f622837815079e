/*
 * Models one pasteboard entry as a type, an optional command prefix and raw data, where the data
 * is either the bytes themselves or, under the data-in-file command, the URL of a disk-cache file
 * that holds them. setRawType() and rawType() turn the stored "command + type" string into those
 * parts and back, escaping types that begin with "@". The type tests feed readKinds(), crc64() and
 * the image, PDF and drawing loaders, which go through resolveData() so that cached entries read
 * from their files. saveLargeDataInTADsToFiles() moves oversized data into cache files and turns
 * those entries into data-in-file entries.
 */
#include "model/PasteboardContentsItemTypeAndData.h"

#include "foundation/data/CRC64.h"
#include "foundation/data/HexDump.h"
#include "foundation/net/URLExtras.h"
#include "foundation/runtime/Log.h"
#include "model/DiskCache.h"
#include "model/Kinds.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/UUID.h"
#include "platform/base/UserDefaults.h"
#include "platform/text/UTI.h"
#include "platform/text/UniformTypes.h"
#include "platform/text/Utf16.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

using platform::Data;
using platform::URL;

namespace {

// The commands this version knows, searched in order.
constexpr std::array<std::string_view, 1> knownCommands = {
    PasteboardContentsItemTypeAndData::dataInFileCommand};

// The drawing type of the legacy pasteboard that image tests leave out, beside PICT.
constexpr std::string_view quasiImageType = "dyn.ah62d4rv4gk8zavcgea";

// A command-less type that begins with "@" is written with one more "@" in front.
constexpr char escape = '@';

// Entries read from a URI list before its line ends were all known may end with one (a file
// manager's NUL after its last URI): the URL is the text before.
std::optional<URL> urlFromData(const std::optional<Data>& data) {
    auto text = stringFromUTF8Data(data);
    if (!text) return std::nullopt;
    // The explicit length 5 is needed: built from the literal alone, the view would stop at its
    // leading NUL and be empty, so nothing would be trimmed.
    const std::size_t end = text->find_last_not_of(std::string_view("\0\r\n\t ", 5));
    // When the text is all such characters, end is npos and everything is erased, so an empty
    // string is parsed.
    text->erase(end == std::string::npos ? 0 : end + 1);
    return URL::parse(*text);
}

} // namespace

// Stores the type exactly as given, with no command parsing and no unescaping, unlike
// setRawType().
PasteboardContentsItemTypeAndData
PasteboardContentsItemTypeAndData::pasteboardEntry(std::string type, std::optional<Data> data) {
    PasteboardContentsItemTypeAndData entry;
    entry.type_ = std::move(type);
    entry.rawData_ = std::move(data);
    return entry;
}

std::string PasteboardContentsItemTypeAndData::rawType() const {
    // A command-less type "@x" is written as "@@x", which setRawType() reads back as type "@x"
    // with no command; otherwise the command is simply prefixed.
    if (command_.empty() && !type_.empty() && type_.front() == escape) return escape + type_;
    return command_ + type_;
}

void PasteboardContentsItemTypeAndData::setRawType(std::string_view rawType,
                                                   std::optional<Data> rawData) {
    // Clearing first keeps a command from an earlier setting out of an entry whose new raw type
    // has none.
    command_.clear();
    type_ = rawType;
    // A doubled escape is undone before any command is matched, so such a type never reads as a
    // command.
    if (rawType.size() >= 2 && rawType[0] == escape && rawType[1] == escape) {
        type_ = rawType.substr(1);
    } else {
        // Known commands are tried in order and the first prefix that matches is removed; with no
        // match the whole raw type stays in type_.
        for (auto command : knownCommands)
            if (rawType.starts_with(command)) {
                command_ = command;
                type_ = rawType.substr(command.size());
                break;
            }
    }
    rawData_ = std::move(rawData);
}

void PasteboardContentsItemTypeAndData::setFileURL(const URL& url) {
    // The data becomes the URL's absolute string in UTF-8, so isFileURL() holds for the entry
    // afterwards as long as that string is non-empty.
    command_.clear();
    type_ = fileURLType;
    rawData_ = OV::absoluteStringUTF8Data(url);
}

void PasteboardContentsItemTypeAndData::setType(std::string type, const URL& dataInFileURL) {
    // The data holds the cache file's URL, not its bytes; resolveData() and crc64() read the file
    // through the disk cache.
    command_ = dataInFileCommand;
    type_ = std::move(type);
    rawData_ = OV::absoluteStringUTF8Data(dataInFileURL);
}

bool PasteboardContentsItemTypeAndData::hasUnknownCommand() const {
    // A type still starting with the escape after setRawType() carries a prefix no known command
    // matched.
    return !type_.empty() && type_.front() == escape;
}

bool PasteboardContentsItemTypeAndData::isFileURL() const {
    // A command is excluded, so a data-in-file entry whose type is the file-URL type is never a
    // file URL; nil or empty data never counts.
    return rawData_ && !rawData_->empty() && command_.empty() && type_ == fileURLType;
}

bool PasteboardContentsItemTypeAndData::isDataInFileURL() const {
    return rawData_ && !rawData_->empty() && command_ == dataInFileCommand;
}

std::optional<URL> PasteboardContentsItemTypeAndData::fileURL() const {
    return isFileURL() ? urlFromData(rawData_) : std::nullopt;
}

std::optional<URL> PasteboardContentsItemTypeAndData::dataInFileURL() const {
    return isDataInFileURL() ? urlFromData(rawData_) : std::nullopt;
}

std::optional<URL> PasteboardContentsItemTypeAndData::anyFileURL() const {
    // A file URL comes before the URL of a data-in-file entry.
    if (auto url = fileURL()) return url;
    return dataInFileURL();
}

std::optional<URL>
PasteboardContentsItemTypeAndData::resolvedDataInFileURL(const DiskCache* diskCache) const {
    auto url = dataInFileURL();
    // Without a disk cache there is no way to resolve the stored URL, so nothing is returned.
    if (!url || !diskCache) return std::nullopt;
    return diskCache->cacheItemFileURL(*url);
}

std::optional<Data>
PasteboardContentsItemTypeAndData::resolveData(const DiskCache* diskCache) const {
    // Inline data is returned as stored. Without a cache, a data-in-file entry also returns its
    // raw data, which is the URL text and not the file's bytes.
    if (!isDataInFileURL() || !diskCache) return rawData_;
    auto file = resolvedDataInFileURL(diskCache);
    // An unresolvable cache URL gives nullopt rather than the URL bytes.
    if (!file) return std::nullopt;
    return platform::readFileContents(file->path());
}

PasteboardContentsItemTypeAndData typeAndDataFromRawType(std::string_view rawType,
                                                         std::optional<Data> rawData) {
    PasteboardContentsItemTypeAndData entry;
    entry.setRawType(rawType, std::move(rawData));
    return entry;
}

// Returns the text with each ill-formed UTF-8 sequence replaced by EF BF BD. For example, "a\xFFb"
// becomes "a", then EF BF BD, then "b"; copied marks the start of the run not yet appended.
std::optional<std::string> stringFromUTF8Data(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    std::string_view text = data->view();
    std::string mended;
    std::size_t copied = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        auto point = platform::decodeUtf8(text, offset);
        // Ill-formed bytes read as U+FFFD; a real U+FFFD is the three bytes EF BF BD.
        if (point.value == 0xFFFD && text.substr(offset, point.length) != "\xEF\xBF\xBD") {
            mended.append(text.substr(copied, offset - copied)).append("\xEF\xBF\xBD");
            copied = offset + point.length;
        }
        offset += point.length;
    }
    // copied stays 0 only when nothing was replaced (a bad sequence at offset 0 moves it past that
    // sequence), so the input comes back unchanged.
    if (copied == 0) return std::string(text);
    return mended.append(text.substr(copied));
}

// MARK: What the type is

bool PasteboardContentsItemTypeAndData::isVideo() const {
    return rawData_ && !rawData_->empty() && platform::isMovieUTI(type_);
}

bool PasteboardContentsItemTypeAndData::isIcns() const {
    return rawData_ && !rawData_->empty() && type_ == platform::kUTTypeAppleICNS;
}

// PICT and the quasi image type are excluded here and accepted by isQuasiImage(), so an entry
// passes at most one of the two tests.
bool PasteboardContentsItemTypeAndData::isImage() const {
    return rawData_ && !rawData_->empty() && platform::isImageUTI(type_) &&
           type_ != quasiImageType && type_ != platform::kUTTypePICT;
}

bool PasteboardContentsItemTypeAndData::isQuasiImage() const {
    return rawData_ && !rawData_->empty() &&
           (type_ == quasiImageType || type_ == platform::kUTTypePICT);
}

namespace {

// Nil and empty data count alike as no data.
bool hasData(const std::optional<Data>& data) {
    return data && !data->empty();
}

// Only exact matches count; prefixes or case variants do not.
template <std::size_t N>
bool isOneOf(const std::string& type, const std::array<std::string_view, N>& types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

bool PasteboardContentsItemTypeAndData::isString() const {
    return hasData(rawData_) && type_ == platform::kUTTypeUTF8PlainText;
}

bool PasteboardContentsItemTypeAndData::isAttributedString() const {
    return hasData(rawData_) &&
           isOneOf(type_, std::array<std::string_view, 3>{"com.apple.flat-rtfd", "com.apple.rtfd",
                                                          "public.rtf"});
}

bool PasteboardContentsItemTypeAndData::isMicrosoftDataObject() const {
    // Unlike the other tests this one does not require data, so an entry of either type with nil
    // data still sets its kind bit.
    return isOneOf(type_, std::array<std::string_view, 2>{
                              "com.microsoft.DataObject",
                              "dyn.ah62d4qmxhk4d425try1g44pdsm11g55gsu1ek2pyqfh0e4xfqr4a"});
}

bool PasteboardContentsItemTypeAndData::isWebArchive() const {
    return hasData(rawData_) &&
           isOneOf(type_, std::array<std::string_view, 2>{"com.apple.webarchive",
                                                          "Apple Web Archive pasteboard type"});
}

bool PasteboardContentsItemTypeAndData::isWebURL() const {
    return hasData(rawData_) && type_ == "com.quorventix.web-url";
}

bool PasteboardContentsItemTypeAndData::isFinalCutProData() const {
    return hasData(rawData_) && type_ == "com.apple.flexo.proFFPasteboardUTI";
}

bool PasteboardContentsItemTypeAndData::isPDF() const {
    return hasData(rawData_) && type_ == "com.adobe.pdf";
}

bool PasteboardContentsItemTypeAndData::isDrawing() const {
    return hasData(rawData_) && type_ == "com.apple.drawing";
}

// MARK: Kinds, checksum, equality

std::uint64_t PasteboardContentsItemTypeAndData::readKinds() const {
    // Each test adds its bit. For example, a UTF-8 text entry with data gives Kinds::text only,
    // while one with empty data gives 0.
    std::uint64_t kinds = 0;
    if (isString() || isAttributedString()) kinds |= Kinds::text;
    if (isIcns()) kinds |= Kinds::icon;
    if (isFileURL()) kinds |= Kinds::fileURL;
    if (isMicrosoftDataObject()) kinds |= Kinds::microsoftDataObject;
    if (isWebArchive()) kinds |= Kinds::webArchive;
    if (isFinalCutProData()) kinds |= Kinds::videoEditorClipData;
    if (isWebURL()) kinds |= Kinds::webURL;
    if (isPDF()) kinds |= Kinds::pdf;
    if (isVideo()) kinds |= Kinds::movie;
    if (isDrawing()) kinds |= Kinds::drawing;
    return kinds;
}

std::uint64_t PasteboardContentsItemTypeAndData::crc64(const DiskCache* diskCache) const {
    // Both paths start from 0 and feed the same bytes, so an entry moved to a cache file keeps the
    // checksum it had when inline.
    if (isDataInFileURL() && diskCache) {
        // A cache file may be as large as anything copied: read in pieces, never whole.
        auto file = resolvedDataInFileURL(diskCache);
        // With no resolved file the stream opens an empty path, which fails, and the checksum is
        // 0.
        std::ifstream in(file ? file->path() : std::string(), std::ios::binary);
        if (!in) return 0;
        std::vector<char> piece(std::size_t(64) << 10);
        std::uint64_t crc = 0;
        // The last read is usually partial: gcount() gives its real length. The loop ends once end
        // of file sets failbit, and only bad() marks a read error, which gives 0.
        while (in) {
            in.read(piece.data(), std::streamsize(piece.size()));
            crc = OV::crc64Update(crc, piece.data(), std::size_t(in.gcount()));
        }
        return in.bad() ? 0 : crc;
    }
    auto data = resolveData(diskCache);
    // Nil or empty data gives 0, as does an empty cache file.
    if (!data || data->empty()) return 0;
    return OV::crc64Update(0, data->bytes(), data->size());
}

bool PasteboardContentsItemTypeAndData::readIfSameContentsAs(
    const PasteboardContentsItemTypeAndData& other) const {
    // Nil and empty data compare equal. A data-in-file entry is compared by its URL bytes, not by
    // its file's contents.
    auto bytes = [](const std::optional<Data>& data) {
        return data ? data->view() : std::string_view();
    };
    return command_ == other.command_ && type_ == other.type_ &&
           bytes(rawData_) == bytes(other.rawData_);
}

platform::Image PasteboardContentsItemTypeAndData::loadImage(const DiskCache* diskCache) const {
    // Quasi images and all non-image types give a null image without any reading.
    if (!isImage()) return {};
    auto data = resolveData(diskCache);
    return data ? platform::Image::decode(*data) : platform::Image();
}

std::optional<platform::PDFPreview>
PasteboardContentsItemTypeAndData::loadPDF(const DiskCache* diskCache) const {
    if (!isPDF()) return std::nullopt;
    // A PDF in the cache is opened from its file, so its bytes are never loaded whole.
    if (auto file = resolvedDataInFileURL(diskCache))
        return platform::PDFPreview::fromFile(file->path());
    // The raw data here is a URL, so parsing it as a PDF would be meaningless.
    if (isDataInFileURL()) return std::nullopt; // its file is gone or not the cache's
    // isPDF() has already checked that rawData_ is present and non-empty.
    return platform::PDFPreview::fromData(*rawData_);
}

platform::Image
PasteboardContentsItemTypeAndData::loadImageOrPDFImage(const DiskCache* diskCache) const {
    if (auto image = loadImage(diskCache); !image.isNull()) return image;
    auto pdf = loadPDF(diskCache);
    // Used when there is no decodable image: the first page of a PDF, rendered for a 500×500 size.
    return pdf ? pdf->firstPageImage({500, 500}) : platform::Image();
}

std::optional<Data>
PasteboardContentsItemTypeAndData::loadDrawing(const DiskCache* diskCache) const {
    if (!isDrawing()) return std::nullopt;
    return resolveData(diskCache);
}

// MARK: Debug output

namespace {

// " (<text>)" for a "dyn.a" type whose text can be read, else "".
std::string readableDynamicType(const std::string& type) {
    // Only types beginning with "dyn.a" are offered to the decoder.
    if (!type.starts_with("dyn.a")) return {};
    auto text = platform::decodedDynamicUTI(type);
    return text ? " (" + *text + ")" : std::string();
}

std::string hexOf(std::uint64_t value) {
    // 24 characters hold the 16 hex digits of any 64-bit value plus the terminating NUL.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

} // namespace

void PasteboardContentsItemTypeAndData::logTypeAndDataBytes(std::size_t maxBytes,
                                                            const DiskCache* diskCache) const {
    std::string type = rawType();
    std::string readable = readableDynamicType(type_);
    if (readable.empty())
        OV::logMessage("Raw type: %s", type.c_str());
    else
        OV::logMessage("Raw type: %s%s", type.c_str(), readable.c_str());
    // The size logged is the raw data's size; for a data-in-file entry that is the URL's length,
    // while the CRC covers the file.
    Data data = rawData_.value_or(Data());
    // A maxBytes of 0 logs no dump at all.
    std::string dump = maxBytes ? "\n" + hexDumpStringOfData(data, maxBytes, "\t", 32) : "";
    OV::logMessage("\tRaw data %p: %ld bytes, crc 0x%s%s", static_cast<const void*>(this),
                   long(data.size()), hexOf(crc64(diskCache)).c_str(), dump.c_str());
}

void PasteboardContentsItemTypeAndData::readDetailsIntoString(
    std::string& out, const PasteboardContentsItemTypeAndData* other,
    const DiskCache* diskCache) const {
    auto size = [](const std::optional<Data>& data) { return data ? data->size() : 0; };
    std::uint64_t checksum = crc64(diskCache);
    // <DIFF> marks appear only when there is another entry to compare with.
    bool checksumsDiffer = other && other->crc64(diskCache) != checksum;
    auto mark = [&](bool differs) { return other && differs ? " <DIFF>" : ""; };
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    out += std::string(address) + ": raw type \"" + rawType() + "\"" + readableDynamicType(type_) +
           mark(other && other->rawType() != rawType()) + ", raw data " +
           std::to_string(size(rawData_)) + " bytes" +
           mark(other && size(other->rawData_) != size(rawData_)) + ", crc 0x" + hexOf(checksum) +
           mark(checksumsDiffer) + "\n";
    auto& defaults = platform::UserDefaults::standard();
    // When the checksums differ, a separate defaults key sets the dump length; a value of 0 or
    // less adds no dump.
    std::int64_t maxBytes = defaults.integerForKey(
        checksumsDiffer ? "DiffNewlyRecordedContentsBytes" : "DbgTypesAndDataBytes");
    if (maxBytes > 0)
        out += hexDumpStringOfData(rawData_.value_or(Data()), std::size_t(maxBytes), "\t", 32);
}

std::string hexDumpStringOfData(const Data& data, std::size_t maxBytes,
                                const std::string& linePrefix, std::uint32_t bytesPerLine) {
    std::ostringstream out;
    OV::HexDump dump(out);
    dump.setLinePrefix(linePrefix);
    dump.setBytesPerLine(bytesPerLine);
    dump.dump(data.bytes(), data.size(), maxBytes);
    // A newline is appended after the dump.
    return out.str() + "\n";
}

// MARK: Large data

std::optional<PasteboardContentsItemTypeAndData> saveTypeAndDataToFile(const std::string& type,
                                                                       const Data& data,
                                                                       const DiskCache& diskCache,
                                                                       platform::ErrorInfo* error) {
    // A fresh UUID names the file, with the type's preferred extension added when there is one.
    std::string name = platform::newUUIDString();
    if (auto extension = platform::preferredFileExtensionOfUTI(type)) name += "." + *extension;
    auto url = diskCache.saveData(data, name, error);
    if (!url) return std::nullopt;
    PasteboardContentsItemTypeAndData entry;
    // The returned entry is a data-in-file entry that points at the saved file.
    entry.setType(type, *url);
    return entry;
}

// Returns nullopt when no entry was moved, so callers can keep their entries. For example, with
// three entries where only the second exceeds maxBytesOfDataInStore, the result is a copy whose
// index 1 is a data-in-file entry.
std::optional<TADs> saveLargeDataInTADsToFiles(const TADs& entries, const DiskCache& diskCache) {
    std::optional<TADs> replaced;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        const auto& data = entry.rawData();
        // File-based entries, nil data and data at or under the limit stay inline.
        if (entry.isFileBased() || !data || data->size() <= maxBytesOfDataInStore) continue;
        platform::ErrorInfo error;
        auto saved = saveTypeAndDataToFile(entry.type(), *data, diskCache, &error);
        if (!saved) {
            OV::logMessage("%s: Can't save %s data of %ld bytes to file: %s", __func__,
                           entry.type().c_str(), long(data->size()), error.logText().c_str());
            // A failed save is logged and the entry stays inline; the remaining entries are still
            // tried.
            continue;
        }
        // The copy is made only at the first replacement, so entries needing no change cost no
        // copy.
        if (!replaced) replaced = entries;
        (*replaced)[index] = std::move(*saved);
    }
    return replaced;
}
