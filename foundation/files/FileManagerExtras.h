#pragma once

#include "platform/base/Data.h"
#include "platform/base/FileContents.h"
#include "platform/base/URL.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace OV {

// File operations of the disk cache, the file attacher, the item-provider loading and the
// backups: moving, copying, naming, sizing and deleting files and folders given by file
// URLs.
//
// Failures come back through `platform::ErrorInfo* error` (filled only on failure; may be
// null). A failing system call gives an error of `POSIXErrorDomain` with the errno value
// as its code and the system's text ("File exists") as its description; a URL that is not
// a "file" URL gives an error of `URLErrorDomain`, code `unsupportedURLCode`.
//
// Symbolic links are handled as links: copies copy the link, deletes and overwrites remove
// the link, never what it points at. Every function may run on any thread.

inline constexpr const char* POSIXErrorDomain = platform::posixErrorDomain;
inline constexpr const char* URLErrorDomain = "URL";
inline constexpr std::int64_t missingSourceURLCode = -1000;
inline constexpr std::int64_t unsupportedURLCode = -1002;

// Copies (`asCopy`) or moves the item at `source` to `destination`, which must name the new
// item itself, not the folder to put it in.
//   - `createFolders`: first makes the destination's parent folder with every missing
//     folder above it;
//   - `overwriteItem`: first removes whatever is at the destination; without it an existing
//     destination fails with EEXIST and both items stay as they were. An overwrite that
//     would remove the source itself (the same item, or a folder holding it) is refused
//     with EINVAL before anything is touched.
// A missing source (nullopt) fails with `URLErrorDomain` `missingSourceURLCode`
// "Source URL is nil". A move between file systems copies and then deletes the source.
bool transferItemFromURL(const std::optional<platform::URL>& source,
                         const platform::URL& destination, bool asCopy, bool createFolders,
                         bool overwriteItem, platform::ErrorInfo* error);

// Copies every item of `fromFolder` whose name contains `substring` into `toFolder` under the
// same name (an item already there is an error, not replaced), in name order. Nothing on
// success, else the first error (of the listing or of a copy); the copies after it are not
// made.
std::optional<platform::ErrorInfo> copyItemsNamedWithSubstring(std::string_view substring,
                                                               const platform::URL& fromFolder,
                                                               const platform::URL& toFolder);

// The size in bytes of the file at the URL (of what a link points at).
std::optional<std::uint64_t> computeByteSizeOfFileAtURL(const platform::URL& url,
                                                        platform::ErrorInfo* error);
// The sum of the sizes of everything inside the folder, at any depth. Folders themselves
// count nothing and links count their own size; links are not followed.
std::optional<std::uint64_t> computeByteSizeOfDirectoryAtURL(const platform::URL& url,
                                                             platform::ErrorInfo* error);
// The folder form for an existing folder (or a link to one), else the file form.
std::optional<std::uint64_t> computeByteSizeOfItemAtURL(const platform::URL& url,
                                                        platform::ErrorInfo* error);

// A name for a new item in the folder that nothing there uses yet: `name` itself when it is
// free, else "<base> copy<ext>", "<base> copy 2<ext>", ..., where a name that already ends
// in " copy" or " copy N" goes on counting from there ("Report copy 2.txt" taken gives
// "Report copy 3.txt").
std::string newItemNameBasedOn(const std::string& name, const platform::URL& folder);

// Makes a text usable as one file or folder name: ":" becomes "-", then "/" becomes ":".
std::string cleanseFileOrFolderName(std::string_view name);

// Makes the folder with every missing folder above it; an existing folder is fine. On
// failure logs why and answers false.
bool createFolderIfNone(const platform::URL& folder);

// A fresh, unused file URL in the temporary folder ($TMPDIR, else /tmp) named by a new
// UUID. Nothing is created there.
platform::URL uniqueItemURLInTemporaryDirectory();

// Writes the data to a new file at uniqueItemURLInTemporaryDirectory() with `extension`
// appended (".extension"; nothing when empty) and answers its URL. The file appears whole or
// not at all: it is written beside its place and renamed into it.
std::optional<platform::URL> writeToTempURLWithExtension(const platform::Data& data,
                                                         std::string_view extension,
                                                         platform::ErrorInfo* error);

// Removes the file or folder (with everything in it) on platform::DispatchQueue::global()
// and returns at once. A failure, a missing item included, is logged. `andDo` (may be empty)
// then runs on that queue with the error, or nullopt on success.
void deleteItemAtURLInBackground(
    const platform::URL& url,
    std::function<void(const std::optional<platform::ErrorInfo>& error)> andDo);

// The name of the application at the URL: the "Name" of a desktop entry file (the
// "[Desktop Entry]" group's untranslated one), else the file's name without its extension.
std::string appName(const platform::URL& url);
// The desktop-entry id of a desktop entry file ("org.gnome.TextEditor" for
// ".../org.gnome.TextEditor.desktop"), which stands for the application's bundle identifier;
// nullopt for any other file.
std::optional<std::string> desktopEntryID(const platform::URL& url);
// The icon a desktop entry file names (its "[Desktop Entry]" group's "Icon": a name in the
// desktop's icon theme or an absolute path); nullopt for any other file or without one.
std::optional<std::string> appIconName(const platform::URL& url);

} // namespace OV
