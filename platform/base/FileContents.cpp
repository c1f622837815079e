/*
 * Writes whole files through a temporary file that is renamed over the target, and reads whole
 * files into a growing buffer. writeFileAtomically() keeps only the first failing step in step and
 * code and removes the temporary on any failure. Unless FileFlush::none is given, it flushes the
 * folder after the rename. readFileContents() and readRegularFileContents() share readContents(),
 * differing only in whether non-regular files are refused and in the size limit.
 */
#include "platform/base/FileContents.h"

#include "platform/base/Data.h"
#include "platform/base/ErrorInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Loops because write may take only part of the bytes, and retries a call interrupted by a signal.
bool writeAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool fail(ErrorInfo* error, const char* step, int code) {
    ErrorInfo::set(error, posixErrorDomain, code, std::string(step) + ": " + std::strerror(code));
    return false;
}

} // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, ErrorInfo* error,
                         FileFlush flush) {
    // Beside the file, under a short name: a file name near the 255-byte limit leaves no
    // room for a suffix.
    std::string temporary = folderOf(path) + "/.atomic-XXXXXX";
    // mkostemp replaces the XXXXXX in temporary in place, so temporary then names the file to
    // rename or unlink.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, "can't create a temporary file", errno);
    const char* step = nullptr;
    int code = 0;
    if (!writeAll(fd, bytes))
        step = "can't write", code = errno ? errno : EIO;
    else if (flush == FileFlush::toDisk && ::fsync(fd) != 0)
        step = "can't flush to disk", code = errno;
    // The descriptor is closed on every path; a close error is recorded only when no earlier step
    // failed, so the first failure is the one reported.
    if (::close(fd) != 0 && !step) step = "can't close", code = errno;
    if (!step && ::rename(temporary.c_str(), path.c_str()) != 0)
        step = "can't rename the temporary file", code = errno;
    if (step) {
        ::unlink(temporary.c_str());
        return fail(error, step, code);
    }
    if (flush == FileFlush::none) return true;
    // Flushes the folder so that the renamed entry itself reaches the disk.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

namespace {

std::optional<Data> readContents(const std::string& path, bool regularOnly, std::size_t maxBytes,
                                 int* errorNumber) {
    const auto failed = [&](int code) -> std::optional<Data> {
        if (errorNumber) *errorNumber = code;
        return std::nullopt;
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (fd < 0) return failed(errno);
    const auto closedAfter = [&](int code) {
        ::close(fd);
        return failed(code);
    };
    // The size the file reports is only a first guess: the loop reads to the end it finds,
    // and one spare byte shows that end without another round.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (regularOnly && (!known || !S_ISREG(info.st_mode))) return closedAfter(EINVAL);
    // A reported size of zero is treated like an unknown one, so such a file is still read to its
    // real end.
    const size_t guess = known && info.st_size > 0 ? size_t(info.st_size) : 0;
    if (guess > maxBytes) return closedAfter(EFBIG);
    // The spare byte: a 100-byte file gets a 101-byte buffer, the first read returns 100, and the
    // next returns 0 with no resize.
    std::vector<std::uint8_t> bytes(guess + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes) return closedAfter(EFBIG);
            // Growth doubles but stops at maxBytes + 1, so filling that last byte proves the file
            // is too large, and the next pass fails with EFBIG.
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n > 0) {
            used += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return closedAfter(errno);
        }
    }
    ::close(fd);
    // Catches a file that reached maxBytes + 1 bytes just before read reported its end.
    if (used > maxBytes) return failed(EFBIG);
    bytes.resize(used);
    return Data(std::move(bytes));
}

} // namespace

std::optional<Data> readFileContents(const std::string& path, int* errorNumber) {
    // One below SIZE_MAX so that maxBytes + 1 in the growth step cannot wrap to zero.
    return readContents(path, false, SIZE_MAX - 1, errorNumber);
}

std::optional<Data> readRegularFileContents(const std::string& path, std::size_t maxBytes,
                                            int* errorNumber) {
    return readContents(path, true, maxBytes, errorNumber);
}

} // namespace platform
