/*
 * bytes() and length() both go through contents(), which reads the file once into contents_ and
 * answers later calls from that copy; a failed read leaves contents_ empty, so the next call tries
 * again.
 */
#include "foundation/data/FileBytes.h"

#include "platform/base/FileContents.h"
#include "platform/base/SystemLog.h"

#include <cassert>
#include <system_error>

namespace OV {

FileBytes::FileBytes(platform::URL fileURL) : fileURL_(std::move(fileURL)) {
    assert(fileURL_.isFileURL() && "Missing fileURL");
}

const std::uint8_t* FileBytes::bytes() const {
    const auto* read = contents();
    return read ? read->bytes() : nullptr;
}

std::size_t FileBytes::length() const {
    const auto* read = contents();
    return read ? read->size() : 0;
}

const platform::Data* FileBytes::contents() const {
    if (!contents_) {
        int errorNumber = 0;
        contents_ = platform::readFileContents(fileURL_.path(), &errorNumber);
        if (!contents_) {
            platform::systemLogFormat("FileBytes: Can't read bytes of '%s': %s",
                                      fileURL_.absoluteString().c_str(),
                                      std::generic_category().message(errorNumber).c_str());
        }
    }
    // Points into contents_, which is never replaced once filled, so the pointer lives as long as
    // the object.
    return contents_ ? &*contents_ : nullptr;
}

} // namespace OV
