// Not used by the program yet: item-provider loading, which keeps files alive while they are read.
#pragma once

#include "platform/base/Data.h"
#include "platform/base/URL.h"

#include <memory>
#include <string_view>

namespace platform {
struct ErrorInfo;
} // namespace platform

// Ties a file's life to an object: when the last reference to the FileOwner goes, the file
// at its URL is deleted (in the background, see OV::deleteItemAtURLInBackground). A loaded
// clipboard representation that lives in a temporary file travels as a FileOwner, so the
// file lasts exactly as long as something still refers to it.
//
//     std::shared_ptr<FileOwner> png = fileOwnerForTempCopyOfData(data, "png", &error);
//     ...read or move png->ownedFileURL()...
//
// Whoever takes the file elsewhere (moves it into the store's cache) just lets the owner go:
// with no file left at the URL, nothing is deleted.
class FileOwner {
public:
    static std::shared_ptr<FileOwner> createWithFileURL(platform::URL url);

    ~FileOwner();
    FileOwner(const FileOwner&) = delete;
    FileOwner& operator=(const FileOwner&) = delete;

    const platform::URL& ownedFileURL() const { return ownedFileURL_; }

private:
    explicit FileOwner(platform::URL url) : ownedFileURL_(std::move(url)) {}

    platform::URL ownedFileURL_;
};

// Writes `data` to a new file in the temporary folder, named with `extension` (see
// OV::writeToTempURLWithExtension), and answers the owner of that file; null with `error`
// filled when the file can't be written.
std::shared_ptr<FileOwner> fileOwnerForTempCopyOfData(const platform::Data& data,
                                                      std::string_view extension,
                                                      platform::ErrorInfo* error);
