#include "foundation/AppleFileBytes.h"

#include "platform/base/SystemLog.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace OV {
namespace {

// Reads the whole file; on failure answers nothing and leaves the cause in `errorNumber`.
// The size the file reports is only a first guess: the loop reads until the end it finds.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, int& errorNumber) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        errorNumber = errno;
        return std::nullopt;
    }
    std::vector<std::uint8_t> contents;
    struct stat info;
    const std::size_t guess = fstat(descriptor, &info) == 0 && info.st_size > 0 ? info.st_size : 0;
    contents.resize(guess + 1); // one spare byte shows the end without a second loop round
    std::size_t used = 0;
    for (;;) {
        if (used == contents.size()) contents.resize(contents.size() * 2);
        const ssize_t count = read(descriptor, contents.data() + used, contents.size() - used);
        if (count > 0) {
            used += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            errorNumber = errno;
            close(descriptor);
            return std::nullopt;
        }
    }
    close(descriptor);
    contents.resize(used);
    return contents;
}

} // namespace

AppleFileBytes::AppleFileBytes(platform::URL fileURL) : fileURL_(std::move(fileURL)) {
    assert(fileURL_.isFileURL() && "Missing fileURL");
}

const std::uint8_t* AppleFileBytes::bytes() const {
    const auto* read = contents();
    return read ? read->data() : nullptr;
}

std::size_t AppleFileBytes::length() const {
    const auto* read = contents();
    return read ? read->size() : 0;
}

const std::vector<std::uint8_t>* AppleFileBytes::contents() const {
    if (!contents_) {
        int errorNumber = 0;
        contents_ = readFile(fileURL_.path(), errorNumber);
        if (!contents_) {
            platform::systemLogFormat("AppleFileBytes: Can't read bytes of '%s': %s",
                                      fileURL_.absoluteString().c_str(),
                                      std::generic_category().message(errorNumber).c_str());
        }
    }
    return contents_ ? &*contents_ : nullptr;
}

} // namespace OV
