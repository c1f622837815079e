/*
 * Reads a file's bytes on first request and keeps them, so bytes and length share one read. A
 * failed read is logged with the system's error text, and then bytes answers null and length
 * answers zero.
 */
#include "foundation/data/AppleFileBytes.h"

#include "platform/base/FileContents.h"
#include "platform/base/SystemLog.h"

#include <cassert>
#include <system_error>

namespace OV {

AppleFileBytes::AppleFileBytes(platform::URL fileURL) : fileURL_(std::move(fileURL)) {
    assert(fileURL_.isFileURL() && "Missing fileURL");
}

const std::uint8_t* AppleFileBytes::bytes() const {
    const auto* read = contents();
    return read ? read->bytes() : nullptr;
}

std::size_t AppleFileBytes::length() const {
    const auto* read = contents();
    return read ? read->size() : 0;
}

const platform::Data* AppleFileBytes::contents() const {
    // A failed read leaves contents_ empty, so each later call reads the file again and logs again
    // until a read succeeds.
    if (!contents_) {
        int errorNumber = 0;
        contents_ = platform::readFileContents(fileURL_.path(), &errorNumber);
        if (!contents_) {
            platform::systemLogFormat("AppleFileBytes: Can't read bytes of '%s': %s",
                                      fileURL_.absoluteString().c_str(),
                                      std::generic_category().message(errorNumber).c_str());
        }
    }
    return contents_ ? &*contents_ : nullptr;
}

} // namespace OV
