/*
 * FileOwner objects are made only as shared_ptr, through a private constructor, and the
 * destruction of the last one deletes the file at their URL. fileOwnerForTempCopyOfData writes the
 * temporary file first and then wraps its URL.
 */
#include "foundation/files/FileOwner.h"

#include "foundation/files/FileManagerExtras.h"
#include "platform/base/ErrorInfo.h"

#include <filesystem>

std::shared_ptr<FileOwner> FileOwner::createWithFileURL(platform::URL url) {
    return std::shared_ptr<FileOwner>(new FileOwner(std::move(url)));
}

FileOwner::~FileOwner() {
    std::error_code ignored;
    // The existence test keeps a file already moved elsewhere from being deleted and logged as a
    // failure.
    if (ownedFileURL_.isFileURL() && std::filesystem::exists(ownedFileURL_.path(), ignored))
        OV::deleteItemAtURLInBackground(ownedFileURL_, nullptr);
}

std::shared_ptr<FileOwner> fileOwnerForTempCopyOfData(const platform::Data& data,
                                                      std::string_view extension,
                                                      platform::ErrorInfo* error) {
    const std::optional<platform::URL> url =
        OV::writeToTempURLWithExtension(data, extension, error);
    return url ? FileOwner::createWithFileURL(*url) : nullptr;
}
