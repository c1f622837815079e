/*
 * Unpacks a zip archive in three passes. listEntries reads the archive's directory and refuses the
 * whole archive for an unsafe name, too many entries or too many declared bytes, before anything
 * is written. extractEntries then writes the kept folders and regular files into a hidden staging
 * folder beside the destination, counting the bytes that actually come out. replaceItem renames
 * that folder into the destination's place. Entries carry their libzip index, so the writing pass
 * reads exactly the set the check accepted, and any failure after the staging folder exists
 * removes it.
 */
#include "foundation/files/ZipArchive.h"

#include "foundation/files/FileManagerExtras.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UUID.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace OV {

namespace {

// One entry that passed the checks; `index` finds it again in the archive for reading, and `mode`
// is what open() creates the file with.
struct Entry {
    zip_uint64_t index;
    fs::path relative;
    bool folder;
    mode_t mode;
    std::uint64_t size; // as the archive's directory declares it
};

// zip_discard closes the archive without writing anything back, which suits an archive opened
// read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

// Returns false so that callers can report and leave in one statement.
bool fail(platform::ErrorInfo* error, std::int64_t code, std::string description) {
    platform::ErrorInfo::set(error, ZipArchiveErrorDomain, code, std::move(description));
    return false;
}

bool failPOSIX(platform::ErrorInfo* error, int code) {
    platform::ErrorInfo::set(error, POSIXErrorDomain, code, std::strerror(code));
    return false;
}

bool failUnreadable(platform::ErrorInfo* error, zip_error_t* zipError) {
    return fail(error, unreadableZipArchiveCode, zip_error_strerror(zipError));
}

// The entry's place below the destination, or nullopt when the name could reach outside
// it. Empty and "." components are dropped, as a file system would read them.
std::optional<fs::path> relativePathOfEntry(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    fs::path relative;
    // Example: "a//./b/" splits into "a", "", ".", "b" and gives "a/b"; "a/../b" is refused even
    // though it would stay inside.
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view component = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") relative /= component;
    }
    return relative;
}

// Checks every entry against the limits and the name rules before anything is written, so
// that a refused archive leaves no trace.
bool listEntries(zip_t* archive, const UnzipLimits& limits, std::vector<Entry>& entries,
                 platform::ErrorInfo* error) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return failUnreadable(error, zip_get_error(archive));
    if (std::uint64_t(count) > limits.maxEntries)
        return fail(error, tooManyZipEntriesCode,
                    "Zip archive has " + std::to_string(count) + " entries, more than " +
                        std::to_string(limits.maxEntries));
    std::uint64_t total = 0;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0)
            return failUnreadable(error, zip_get_error(archive));
        // An entry without a name reads as "", which reduces to an empty path and is skipped
        // below.
        const std::string_view name = (stat.valid & ZIP_STAT_NAME) ? stat.name : "";
        auto relative = relativePathOfEntry(name);
        if (!relative)
            return fail(error, unsafeZipEntryNameCode,
                        "Unsafe entry name in zip archive: '" + std::string(name) + "'");

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return failUnreadable(error, zip_get_error(archive));
        // Archives made on Unix keep st_mode in the high 16 bits of the external attributes; from
        // any other system the mode is 0, so the type is unknown and the entry counts as a regular
        // file unless its name ends in '/'.
        const mode_t unixMode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        const mode_t type = unixMode & S_IFMT;
        const bool folder = name.ends_with('/') || type == S_IFDIR;
        // Symbolic links, devices and pipes are dropped here without an error.
        if (!folder && type != 0 && type != S_IFREG) continue;
        // A name such as "./" reduces to the destination itself, which the staging folder already
        // is.
        if (relative->empty()) continue;

        const std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        // Written as a subtraction so the sum can't overflow: total never exceeds the limit. With
        // a limit of 100, 90 bytes so far and an entry of 20, 20 > 10 refuses the archive.
        if (!folder && size > limits.maxTotalBytes - total)
            return fail(error, zipArchiveTooLargeCode,
                        "Zip archive expands to more than " + std::to_string(limits.maxTotalBytes) +
                            " bytes");
        if (!folder) total += size;
        // 0777 drops the set-ID and sticky bits and the owner always gets read and write: 04755
        // becomes 0755, 0444 becomes 0644. Without a Unix mode the file gets 0666, less the
        // process umask.
        const mode_t mode = unixMode ? (unixMode & 0777) | S_IRUSR | S_IWUSR : 0666;
        entries.push_back({index, std::move(*relative), folder, mode, size});
    }
    return true;
}

bool writeAll(int file, const char* bytes, std::size_t size, platform::ErrorInfo* error) {
    while (size > 0) {
        const ssize_t written = write(file, bytes, size);
        // An interrupted write is retried.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return failPOSIX(error, errno);
        // write() may take fewer bytes than asked; the rest goes round again.
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

// `written` counts the bytes of the whole archive so far: the sizes in an archive's
// directory may lie, so the limit holds for what actually comes out. An entry that gives
// more than its declared size is damaged (and could be a bomb): reading stops there.
bool extractFile(zip_t* archive, const Entry& entry, const fs::path& path,
                 const UnzipLimits& limits, std::uint64_t& written, platform::ErrorInfo* error) {
    EntryPtr source(zip_fopen_index(archive, entry.index, 0));
    if (!source) return failUnreadable(error, zip_get_error(archive));
    // The folder is new and holds no links, so O_NOFOLLOW only backs that up.
    const int file =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    if (file < 0) return failPOSIX(error, errno);
    bool ok = true;
    std::array<char, 64 * 1024> buffer;
    std::uint64_t entryBytes = 0;
    // The first failure sets ok to false and ends the loop; a read of 0 bytes is the end of the
    // entry.
    while (ok) {
        const zip_int64_t count = zip_fread(source.get(), buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            ok = failUnreadable(error, zip_file_get_error(source.get()));
        } else if (std::uint64_t(count) > entry.size - entryBytes) {
            ok = fail(error, unreadableZipArchiveCode,
                      "Zip entry '" + entry.relative.string() + "' holds more than the " +
                          std::to_string(entry.size) + " bytes it declares");
        } else if (std::uint64_t(count) > limits.maxTotalBytes - written) {
            ok = fail(error, zipArchiveTooLargeCode,
                      "Zip archive expands to more than " + std::to_string(limits.maxTotalBytes) +
                          " bytes");
        } else {
            written += std::uint64_t(count);
            entryBytes += std::uint64_t(count);
            ok = writeAll(file, buffer.data(), std::size_t(count), error);
        }
    }
    // A failing close is reported only when nothing failed before, so the first error is the one
    // kept.
    if (close(file) != 0 && ok) ok = failPOSIX(error, errno);
    return ok;
}

bool extractEntries(zip_t* archive, const std::vector<Entry>& entries, const fs::path& root,
                    const UnzipLimits& limits, platform::ErrorInfo* error) {
    std::uint64_t written = 0;
    for (const auto& entry : entries) {
        const fs::path path = root / entry.relative;
        std::error_code code;
        // A file's parent folders are made too, because archives need not list folder entries, or
        // may list them after their files.
        fs::create_directories(entry.folder ? path : path.parent_path(), code);
        if (code) return failPOSIX(error, code.value());
        if (!entry.folder && !extractFile(archive, entry, path, limits, written, error))
            return false;
    }
    return true;
}

bool itemExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Puts the finished folder in the destination's place. The old item is first moved aside,
// and back again if the new one can't take its place.
bool replaceItem(const fs::path& staging, const fs::path& destination, platform::ErrorInfo* error) {
    // Nothing in the way: a single rename is enough.
    if (!itemExists(destination)) {
        if (std::rename(staging.c_str(), destination.c_str()) != 0) return failPOSIX(error, errno);
        return true;
    }
    // The hidden name with a fresh UUID can't collide with anything the caller owns.
    const fs::path aside = destination.parent_path() / ("." + destination.filename().string() +
                                                        ".replaced-" + platform::newUUIDString());
    if (std::rename(destination.c_str(), aside.c_str()) != 0) return failPOSIX(error, errno);
    if (std::rename(staging.c_str(), destination.c_str()) != 0) {
        // errno is saved before the rename back can overwrite it.
        const int code = errno;
        // The old item goes back; a failure here is not reported, the error of the first rename
        // is.
        std::rename(aside.c_str(), destination.c_str());
        return failPOSIX(error, code);
    }
    std::error_code ignored;
    // The new folder is already in place, so leftovers of the old one don't fail the call.
    fs::remove_all(aside, ignored);
    return true;
}

} // namespace

bool unzipFile(const std::string& sourcePath, const std::string& destinationFolder,
               platform::ErrorInfo* error, const UnzipLimits& limits) {
    int openError = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency as it opens it.
    ArchivePtr archive(zip_open(sourcePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, openError);
        failUnreadable(error, &zipError);
        zip_error_fini(&zipError);
        return false;
    }
    std::vector<Entry> entries;
    if (!listEntries(archive.get(), limits, entries, error)) return false;

    // A trailing slash leaves an empty file name: "/cache/A/Folder/" becomes "/cache/A/Folder", so
    // the staging name below is built from "Folder".
    fs::path destination = fs::path(destinationFolder).lexically_normal();
    if (!destination.has_filename()) destination = destination.parent_path();
    std::error_code code;
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), code);
    if (code) return failPOSIX(error, code.value());

    // Beside the destination, so the final rename stays on one file system.
    const fs::path staging =
        destination.parent_path() /
        ("." + destination.filename().string() + ".unzipping-" + platform::newUUIDString());
    // mkdir fails if the name exists, so a staging folder is never shared with another unzip.
    if (mkdir(staging.c_str(), 0777) != 0) return failPOSIX(error, errno);
    const bool ok = extractEntries(archive.get(), entries, staging, limits, error) &&
                    replaceItem(staging, destination, error);
    // Removes whatever was written; errors from the removal are ignored.
    if (!ok) fs::remove_all(staging, code);
    return ok;
}

} // namespace OV
