/*
 * Maps file-URL operations onto std::filesystem and POSIX calls. localPath turns a non-file URL
 * into a URL-domain error, and setPOSIXError turns each std::error_code into a POSIX-domain one.
 * Transfers, copies, renames and deletes test paths with itemExists, which looks at links
 * themselves. newItemNameBasedOn builds on splitExtension and copyNumber, and the temporary-file
 * helpers build on temporaryItemURL. The desktop-entry readers share one line scanner. Deletes run
 * later on the global dispatch queue.
 */
#include "foundation/files/FileManagerExtras.h"

#include "foundation/files/Folders.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/UUID.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace OV {

namespace {

void setPOSIXError(platform::ErrorInfo* error, const std::error_code& code) {
    platform::ErrorInfo::set(error, POSIXErrorDomain, code.value(), code.message());
}

std::error_code errnoCode(int value) {
    return {value, std::generic_category()};
}

// The local path of a file URL; other URLs name nothing a file operation can reach.
std::optional<std::string> localPath(const platform::URL& url, platform::ErrorInfo* error) {
    if (url.isFileURL()) return url.path();
    platform::ErrorInfo::set(error, URLErrorDomain, unsupportedURLCode,
                             "Not a file URL: " + url.absoluteString());
    return std::nullopt;
}

bool itemExists(const fs::path& path) {
    std::error_code ignored;
    // symlink_status does not follow a final link, so a link whose target is gone still counts as
    // present; a status that can't be read counts as absent.
    return fs::exists(fs::symlink_status(path, ignored));
}

// Copies a file, link or whole folder to a path where nothing is yet.
std::error_code copyItem(const fs::path& from, const fs::path& to) {
    // Refusing an occupied destination up front gives EEXIST for folders too, where a recursive
    // fs::copy would copy into the existing folder.
    if (itemExists(to)) return errnoCode(EEXIST);
    std::error_code code;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    return code;
}

// Moves an item to a path where nothing is yet, on another file system too.
std::error_code moveItem(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE: a plain rename() would silently replace a file at the destination.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int failure = errno;
    // EXDEV means source and destination lie on different file systems, so the move becomes
    // copy-then-delete.
    if (failure == EXDEV) {
        if (std::error_code code = copyItem(from, to)) {
            std::error_code ignored;
            // A partial copy is cleared away, except on EEXIST, where the destination item was
            // already there before this call.
            if (code.value() != EEXIST) fs::remove_all(to, ignored);
            return code;
        }
        std::error_code code;
        fs::remove_all(from, code);
        return code;
    }
    // File systems without RENAME_NOREPLACE: test first, then rename.
    if (failure == EINVAL && !itemExists(to)) {
        // std::rename replaces silently, so only the itemExists test above keeps an existing
        // destination.
        if (std::rename(from.c_str(), to.c_str()) == 0) return {};
        return errnoCode(errno);
    }
    return errnoCode(failure);
}

// The path of the item itself (a final link stays a link), with the folders above it
// resolved; empty when those folders can't be resolved.
fs::path resolvedItemPath(const fs::path& path) {
    std::error_code code;
    // Only the parent is made canonical, because canonicalizing the whole path would follow a
    // final link to its target. Example: "/tmp/x/../a/link" gives "/tmp/a/link", still naming the
    // link.
    const fs::path parent = fs::canonical(fs::absolute(path).parent_path(), code);
    return code ? fs::path() : parent / path.filename();
}

// Whether removing `removed` would remove `kept` with it.
bool removalTakesAlong(const fs::path& removed, const fs::path& kept) {
    const fs::path outer = resolvedItemPath(removed);
    const fs::path inner = resolvedItemPath(kept);
    if (outer.empty() || inner.empty()) return false;
    // True when every component of `outer` starts `inner`: removing /a/b takes along /a/b and
    // /a/b/c, but not /a/bc, because whole components are compared rather than text.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first ==
           outer.end();
}

// The URL of `name` in the temporary folder.
platform::URL temporaryItemURL(std::string_view name) {
    const char* folder = std::getenv("TMPDIR");
    return platform::URL::fileURL(folder && *folder ? folder : "/tmp", true)
        .appendingPathComponent(name);
}

// The number after " copy" in a name such as "Report copy 7": blanks may come first and the
// number must fill the rest. Nothing for anything else.
std::optional<long long> copyNumber(std::string_view text) {
    // from_chars accepts neither leading blanks nor '+', so these are skipped here, and text after
    // the digits makes the whole parse fail. Example: " 7" gives 7, while "7a" and "" give
    // nothing.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\r\f\v"), text.size()));
    if (text.starts_with('+')) text.remove_prefix(1);
    long long number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Too many digits give LLONG_MAX, which the caller's upper bound then refuses.
    if (failure == std::errc::result_out_of_range) return LLONG_MAX;
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// A name split as a path extension is: the text after the last ".", unless that dot starts
// or ends the name.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // Examples: "a.tar.gz" gives "a.tar" and ".gz"; ".bashrc" and "notes." keep the whole name and
    // no extension. The extension keeps its dot, so callers append it as it is.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

bool transferItemFromURL(const std::optional<platform::URL>& source,
                         const platform::URL& destination, bool asCopy, bool createFolders,
                         bool overwriteItem, platform::ErrorInfo* error) {
    if (!source) {
        platform::ErrorInfo::set(error, URLErrorDomain, missingSourceURLCode, "Source URL is nil");
        return false;
    }
    const std::optional<std::string> from = localPath(*source, error);
    if (!from) return false;
    const std::optional<std::string> to = localPath(destination, error);
    if (!to) return false;

    std::error_code code;
    // The steps run in order: parent folders, then removal of the old item, then the transfer. A
    // failure stops the steps after it, but earlier steps are not undone.
    if (createFolders) {
        const fs::path parent = fs::path(*to).parent_path();
        if (!parent.empty()) fs::create_directories(parent, code);
        if (code) {
            setPOSIXError(error, code);
            return false;
        }
    }
    if (overwriteItem && itemExists(*to)) {
        // This is checked before anything is removed, because deleting a destination that is or
        // holds the source would destroy the item being transferred.
        if (removalTakesAlong(*to, *from)) {
            setPOSIXError(error, errnoCode(EINVAL));
            return false;
        }
        fs::remove_all(*to, code);
        if (code) {
            setPOSIXError(error, code);
            return false;
        }
    }
    code = asCopy ? copyItem(*from, *to) : moveItem(*from, *to);
    if (code) {
        setPOSIXError(error, code);
        return false;
    }
    return true;
}

std::optional<platform::ErrorInfo> copyItemsNamedWithSubstring(std::string_view substring,
                                                               const platform::URL& fromFolder,
                                                               const platform::URL& toFolder) {
    platform::ErrorInfo error;
    const std::optional<std::string> from = localPath(fromFolder, &error);
    const std::optional<std::string> to = localPath(toFolder, &error);
    if (!from || !to) return error;

    std::error_code code;
    std::vector<std::string> names;
    // All names are gathered before any copy. The first listing error ends the loop and is
    // returned instead of a partial list.
    for (fs::directory_iterator it(*from, code), end; !code && it != end; it.increment(code)) {
        std::string name = it->path().filename().string();
        if (name.find(substring) != std::string::npos) names.push_back(std::move(name));
    }
    if (code) {
        setPOSIXError(&error, code);
        return error;
    }
    // Sorting makes the copy order, and so which copies exist after a failure, independent of the
    // directory's listing order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (std::error_code failure = copyItem(fs::path(*from) / name, fs::path(*to) / name)) {
            setPOSIXError(&error, failure);
            return error;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> computeByteSizeOfFileAtURL(const platform::URL& url,
                                                        platform::ErrorInfo* error) {
    const std::optional<std::string> path = localPath(url, error);
    if (!path) return std::nullopt;
    std::error_code code;
    // fs::file_size follows links and fails on a folder, so a folder URL gives an error here
    // rather than a size.
    const std::uintmax_t size = fs::file_size(*path, code);
    if (code) {
        setPOSIXError(error, code);
        return std::nullopt;
    }
    return size;
}

std::optional<std::uint64_t> computeByteSizeOfDirectoryAtURL(const platform::URL& url,
                                                             platform::ErrorInfo* error) {
    const std::optional<std::string> path = localPath(url, error);
    if (!path) return std::nullopt;
    std::error_code code;
    std::uint64_t total = 0;
    // recursive_directory_iterator does not descend through links to folders by default, so a
    // linked tree counts only as its link.
    for (fs::recursive_directory_iterator it(*path, code), end; !code && it != end;
         it.increment(code)) {
        struct stat info;
        // lstat measures a link itself; an entry that vanishes mid-walk ends the walk with its
        // errno.
        if (lstat(it->path().c_str(), &info) != 0) {
            code = errnoCode(errno);
            break;
        }
        // Example: a folder with a 10-byte file and a subfolder holding a 5-byte file totals 15.
        if (!S_ISDIR(info.st_mode)) total += static_cast<std::uint64_t>(info.st_size);
    }
    if (code) {
        setPOSIXError(error, code);
        return std::nullopt;
    }
    return total;
}

std::optional<std::uint64_t> computeByteSizeOfItemAtURL(const platform::URL& url,
                                                        platform::ErrorInfo* error) {
    std::error_code ignored;
    // is_directory follows links, so a link to a folder is walked as a folder. A non-file URL or a
    // missing item goes to the file form, which reports it.
    if (url.isFileURL() && fs::is_directory(url.path(), ignored))
        return computeByteSizeOfDirectoryAtURL(url, error);
    return computeByteSizeOfFileAtURL(url, error);
}

std::string newItemNameBasedOn(const std::string& name, const platform::URL& folder) {
    const fs::path folderPath = folder.path();
    if (!itemExists(folderPath / name)) return name;

    auto [base, extension] = splitExtension(name);
    static constexpr std::string_view copyWord = " copy";
    long long counter = 0;
    // Only the last " copy" counts, and only when nothing follows it or a number from 1 to below
    // INT32_MAX does. Otherwise the whole base is kept, and " copy" is added after it.
    if (const std::size_t found = base.rfind(copyWord); found != std::string::npos) {
        const std::string_view rest = std::string_view(base).substr(found + copyWord.size());
        const std::optional<long long> number = copyNumber(rest);
        // A taken "Report copy" counts as copy 1, so the next try is "Report copy 2".
        if (rest.empty()) {
            counter = 1;
            base.resize(found);
        } else if (number && *number > 0 && *number < INT32_MAX) {
            counter = *number;
            base.resize(found);
        }
    }
    // Example: a taken "Report.txt" tries "Report copy.txt", then "Report copy 2.txt", and so on;
    // a taken "Report copy 2.txt" starts at k = 3. The loop ends only at a free name.
    for (long long k = counter + 1;; ++k) {
        std::string candidate = base + std::string(copyWord);
        if (k != 1) candidate += " " + std::to_string(k);
        candidate += extension;
        if (!itemExists(folderPath / candidate)) return candidate;
    }
}

std::string cleanseFileOrFolderName(std::string_view name) {
    std::string cleansed(name);
    // ':' has to go first; the other way round, the ':' written for each '/' would turn into '-'.
    // Example: "a/b:c" becomes "a/b-c", then "a:b-c".
    std::replace(cleansed.begin(), cleansed.end(), ':', '-');
    std::replace(cleansed.begin(), cleansed.end(), '/', ':');
    return cleansed;
}

bool createFolderIfNone(const platform::URL& folder) {
    platform::ErrorInfo error;
    const std::optional<std::string> path = localPath(folder, &error);
    if (!path) {
        logMessage("%s", error.description.c_str());
        return false;
    }
    try {
        // createFolderIfNeeded throws when it fails, also when a file stands at the path; the
        // catch turns that into a log line and false.
        createFolderIfNeeded(*path);
    } catch (const Error& failure) {
        logMessage("%s", failure.message().c_str());
        return false;
    }
    return true;
}

platform::URL uniqueItemURLInTemporaryDirectory() {
    return temporaryItemURL(platform::newUUIDString());
}

std::optional<platform::URL> writeToTempURLWithExtension(const platform::Data& data,
                                                         std::string_view extension,
                                                         platform::ErrorInfo* error) {
    std::string name = platform::newUUIDString();
    if (!extension.empty()) name.append(".").append(extension);
    const platform::URL url = temporaryItemURL(name);
    if (!platform::writeFileAtomically(url.path(), data.view(), error)) return std::nullopt;
    return url;
}

void deleteItemAtURLInBackground(
    const platform::URL& url,
    std::function<void(const std::optional<platform::ErrorInfo>& error)> andDo) {
    // url and andDo are captured by value, because this call returns before the delete runs.
    platform::DispatchQueue::global().async([url, andDo = std::move(andDo)] {
        std::optional<platform::ErrorInfo> failure;
        platform::ErrorInfo error;
        if (const std::optional<std::string> path = localPath(url, &error)) {
            // remove_all() counts a missing item as removed; a delete that found nothing to
            // delete is reported like any other that did not happen.
            std::error_code code = itemExists(*path) ? std::error_code() : errnoCode(ENOENT);
            if (!code) fs::remove_all(*path, code);
            if (code) {
                setPOSIXError(&error, code);
                failure = error;
            }
        } else {
            failure = error;
        }
        if (failure)
            logMessage("Can't delete '%s': %s", url.absoluteString().c_str(),
                       failure->logText().c_str());
        if (andDo) andDo(failure);
    });
}

namespace {

constexpr std::string_view desktopEntrySuffix = ".desktop";

} // namespace

std::optional<std::string> desktopEntryID(const platform::URL& url) {
    std::string name = std::filesystem::path(url.path()).filename().string();
    // The name must be longer than ".desktop": "gedit.desktop" gives "gedit", and a file named
    // just ".desktop" gives nothing.
    if (!url.isFileURL() || name.size() <= desktopEntrySuffix.size() ||
        !name.ends_with(desktopEntrySuffix))
        return std::nullopt;
    return name.substr(0, name.size() - desktopEntrySuffix.size());
}

namespace {

// The value of `key` in the "[Desktop Entry]" group of a desktop entry file (the untranslated
// one); none for any other file or when the group lacks it.
std::optional<std::string> desktopEntryValue(const platform::URL& url, std::string_view key) {
    // A file that can't be opened reads as empty and gives nothing.
    if (!desktopEntryID(url)) return std::nullopt;
    std::ifstream file(url.path());
    std::string line;
    bool inEntry = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each group header turns the scan on only for "[Desktop Entry]". The '=' must follow the
        // key directly, so "Name[de]=" doesn't match "Name". An empty value is skipped, and the
        // first match wins.
        if (line.starts_with("["))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.size() > key.size() + 1 && line.starts_with(key) &&
                 line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

} // namespace

std::string appName(const platform::URL& url) {
    // Example: a "gedit.desktop" without a Name, or /usr/bin/gedit, gives "gedit".
    if (auto name = desktopEntryValue(url, "Name")) return *name;
    return std::filesystem::path(url.path()).stem().string();
}

std::optional<std::string> appIconName(const platform::URL& url) {
    return desktopEntryValue(url, "Icon");
}

} // namespace OV
