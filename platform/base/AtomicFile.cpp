/*
 * Writes a file so that readers find either its old contents or the whole new ones. The bytes go
 * to a uniquely named temporary beside the target, are flushed to disk, and the temporary is
 * renamed over the path. A failure at any step removes the temporary and reports that step and its
 * errno through fail(). After the rename the folder is synced so that the new name reaches the
 * disk too.
 */
#include "platform/base/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

bool writeFileAtomically(const std::string& path, std::string_view bytes, ErrorInfo* error) {
    // mkostemp replaces the six X's in place, so `temporary` then names the real file; being
    // beside `path` keeps the rename on one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, "can't create a temporary file", errno);
    const char* step = nullptr;
    int code = 0;
    if (!writeAll(fd, bytes))
        step = "can't write", code = errno ? errno : EIO;
    else if (::fsync(fd) != 0)
        step = "can't flush to disk", code = errno;
    // Close runs even after a failure so the descriptor isn't leaked; its error counts only when
    // no earlier step failed.
    if (::close(fd) != 0 && !step) step = "can't close", code = errno;
    if (!step && ::rename(temporary.c_str(), path.c_str()) != 0)
        step = "can't rename the temporary file", code = errno;
    if (step) {
        ::unlink(temporary.c_str());
        return fail(error, step, code);
    }
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace platform
