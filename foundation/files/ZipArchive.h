#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace OV {

// Unpacking zip archives that come from elsewhere (another machine, through sync) into a
// folder, so that a folder travels as one file:
//
//     platform::ErrorInfo error;
//     if (!OV::unzipFile("/tmp/in.zip", "/cache/A/Folder", &error))
//         OV::logMessage("...: %s", error.logText().c_str());
//
// The archive is not trusted. Before anything is written every entry name is checked: an
// absolute name or one with a ".." component refuses the whole archive, as do more entries
// or more uncompressed bytes than the limits allow. Only regular files and folders are
// made; entries of any other kind (symbolic links, devices, pipes) are left out, so nothing
// the archive holds can point outside the destination. Files keep their permission bits
// (always readable and writable by the owner), never set-ID bits. Encrypted entries fail:
// there is no password.
//
// The archive is unpacked into a new folder beside the destination and renamed into place
// only when all of it came out, replacing whatever was there; on failure the destination
// is left as it was and the new folder is removed. The destination's parent folders are
// made when missing.
//
// Failures come back through `error`: file-system failures as `POSIXErrorDomain` with the
// errno value, the rest as `ZipArchiveErrorDomain` with the codes below. Any thread.

inline constexpr const char* ZipArchiveErrorDomain = "ZipArchiveErrorDomain";
// The archive can't be opened or an entry can't be read (not a zip, damaged, CRC
// mismatch, more bytes than the entry declares, encrypted, unsupported compression).
inline constexpr std::int64_t unreadableZipArchiveCode = 1;
// An entry name that is absolute or climbs out with "..".
inline constexpr std::int64_t unsafeZipEntryNameCode = 2;
inline constexpr std::int64_t tooManyZipEntriesCode = 3;
inline constexpr std::int64_t zipArchiveTooLargeCode = 4;

struct UnzipLimits {
    // Sum of the uncompressed sizes of all entries.
    std::uint64_t maxTotalBytes = std::uint64_t(4) << 30;
    std::uint64_t maxEntries = 100'000;
};

bool unzipFile(const std::string& sourcePath, const std::string& destinationFolder,
               platform::ErrorInfo* error, const UnzipLimits& limits = {});

} // namespace OV
