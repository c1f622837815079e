#pragma once

#include "platform/base/Data.h"
#include "platform/image/Image.h"
#include "platform/image/PDFPreview.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct ErrorInfo;
class URL;
} // namespace platform

class DiskCache;

// One representation of one pasteboard item: a type identifier and its bytes, the unit in
// which a clipping's contents are stored, compared and written back. An item holds an
// ordered array of them (PasteboardContentsItem::typesAndData).
//
// Large data lives in a file of the store's disk cache; the entry then carries the command
// "@DATA_IN_FILE " and, as its data, the cache URL of the file. A command is something this
// program says about its own entries, so it is recognised only where the program itself
// wrote the text: in stored entries and in its own records, which go through setRawType().
// A type read from a pasteboard is whatever another application chose to call it, and goes
// through pasteboardEntry(), which never reads a command out of it:
//
//     auto entry = PasteboardContentsItemTypeAndData::pasteboardEntry(type, data);
//     auto stored = typeAndDataFromRawType(entry.rawType(), entry.rawData());   // same entry
//
// A command-less type that begins with "@" is kept, stored and compared, but never written
// to a pasteboard (hasUnknownCommand); in the raw form it is escaped with one more "@" so
// that reading the raw form back can never make a command of it.
//
// A plain value: copies are independent and cheap (the bytes are shared).
class PasteboardContentsItemTypeAndData {
public:
    static constexpr std::string_view dataInFileCommand = "@DATA_IN_FILE ";
    static constexpr std::string_view fileURLType = "public.file-url";

    PasteboardContentsItemTypeAndData() = default;

    // An entry of a type as a pasteboard names it: no command, whatever the text.
    static PasteboardContentsItemTypeAndData pasteboardEntry(std::string type,
                                                             std::optional<platform::Data> data);

    // Empty when there is none.
    const std::string& command() const { return command_; }
    const std::string& type() const { return type_; }
    // nullopt when the pasteboard delivered no data for the type.
    const std::optional<platform::Data>& rawData() const { return rawData_; }

    // The stored form of command and type (see above for the escape).
    std::string rawType() const;
    // Splits a stored raw type into command and type, and sets the data.
    void setRawType(std::string_view rawType, std::optional<platform::Data> rawData);
    // A file-URL entry: type "public.file-url", data the URL's absolute string.
    void setFileURL(const platform::URL& url);
    // A data-in-file entry of `type` whose bytes lie in the cache file of `cacheURL`.
    void setType(std::string type, const platform::URL& dataInFileURL);

    // The type still begins with "@": a command this version does not know, or a foreign
    // type that looks like one.
    bool hasUnknownCommand() const;

    bool isFileURL() const;
    bool isDataInFileURL() const;
    bool isFileBased() const { return isFileURL() || isDataInFileURL(); }

    // The URL a file-URL entry names; nullopt for other entries and unreadable data.
    std::optional<platform::URL> fileURL() const;
    // The cache URL of a data-in-file entry; nullopt otherwise.
    std::optional<platform::URL> dataInFileURL() const;
    std::optional<platform::URL> anyFileURL() const;

    // The file that holds a data-in-file entry's bytes: only a file of the cache itself
    // (DiskCache::cacheItemFileURL); nullopt for every other entry or URL, and without a
    // cache.
    std::optional<platform::URL> resolvedDataInFileURL(const DiskCache* diskCache) const;
    // The entry's bytes: the cache file's contents for a data-in-file entry (nullopt when it
    // can't be read, or its URL is not one of the cache's files), else rawData(). Without a
    // cache, a data-in-file entry answers its URL text.
    std::optional<platform::Data> resolveData(const DiskCache* diskCache) const;

    // What the type is. All but isMicrosoftDataObject are false without data.
    bool isVideo() const;
    bool isIcns() const;
    // An image type other than the two quasi images (PICT and its "dyn." alias).
    bool isImage() const;
    bool isQuasiImage() const;
    bool isString() const;
    bool isAttributedString() const;
    bool isMicrosoftDataObject() const;
    bool isWebArchive() const;
    bool isWebURL() const;
    bool isFinalCutProData() const;
    bool isPDF() const;
    bool isDrawing() const;

    // The kinds bits this entry contributes (Kinds.h); image, quasi image and link are the
    // item's to set.
    std::uint64_t readKinds() const;
    // The CRC-64 of the resolved bytes (of the cache file for a data-in-file entry, of the
    // URL text for a file-URL entry); 0 without bytes. Type and command do not enter it.
    std::uint64_t crc64(const DiskCache* diskCache) const;
    // Equal command, type and data, nil counting as empty.
    bool readIfSameContentsAs(const PasteboardContentsItemTypeAndData& other) const;

    // An image entry's picture, from the cache file or the data; the null image otherwise.
    platform::Image loadImage(const DiskCache* diskCache) const;
    // A PDF entry's document, read from the cache file or the data; nullopt otherwise.
    std::optional<platform::PDFPreview> loadPDF(const DiskCache* diskCache) const;
    // loadImage(), else the first page of loadPDF() drawn to fit within 500 by 500.
    platform::Image loadImageOrPDFImage(const DiskCache* diskCache) const;
    // A drawing entry's bytes, kept as they are: this desktop has no drawing model to read
    // them into. nullopt for other entries.
    std::optional<platform::Data> loadDrawing(const DiskCache* diskCache) const;

    // Debug output: "Raw type: ..." and the data's size and checksum, with a hex dump of at
    // most `maxBytes` bytes, to the log.
    void logTypeAndDataBytes(std::size_t maxBytes, const DiskCache* diskCache) const;
    // Appends one line describing the entry, with " <DIFF>" where `other` differs, and a
    // hex dump when the user defaults ask for one.
    void readDetailsIntoString(std::string& out, const PasteboardContentsItemTypeAndData* other,
                               const DiskCache* diskCache) const;

    friend bool operator==(const PasteboardContentsItemTypeAndData&,
                           const PasteboardContentsItemTypeAndData&) = default;

private:
    std::string command_;
    std::string type_;
    std::optional<platform::Data> rawData_;
};

using TADs = std::vector<PasteboardContentsItemTypeAndData>;

// A new entry from a stored raw type and data (setRawType).
PasteboardContentsItemTypeAndData typeAndDataFromRawType(std::string_view rawType,
                                                         std::optional<platform::Data> rawData);

// The data read as UTF-8 text, each ill-formed byte sequence read as U+FFFD (one stray byte
// must not cost the whole text); nullopt for no data.
std::optional<std::string> stringFromUTF8Data(const std::optional<platform::Data>& data);

// The hex dump of at most `maxBytes` bytes, each line led by `linePrefix`, then "\n".
std::string hexDumpStringOfData(const platform::Data& data, std::size_t maxBytes,
                                const std::string& linePrefix, std::uint32_t bytesPerLine);

// Data of this many bytes or fewer stays in the store; more goes to a cache file.
inline constexpr std::size_t maxBytesOfDataInStore = 102'400;

// The entries with every inline entry of more than maxBytesOfDataInStore bytes moved into
// a cache file (as a data-in-file entry at the same place); nullopt when none was moved.
// An entry whose file can't be written stays as it was, and the failure is logged.
std::optional<TADs> saveLargeDataInTADsToFiles(const TADs& entries, const DiskCache& diskCache);
// Saves the data as a new cache file named by a UUID and the type's file extension, and
// answers the data-in-file entry that refers to it.
std::optional<PasteboardContentsItemTypeAndData> saveTypeAndDataToFile(const std::string& type,
                                                                       const platform::Data& data,
                                                                       const DiskCache& diskCache,
                                                                       platform::ErrorInfo* error);
