#include "foundation/files/FileLock.h"

#include "foundation/runtime/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace OV {
namespace {

// Open-file-description locks: owned by the open file rather than the process, so they
// behave the same between processes and between lock objects of one process.
int setWholeFileLock(int descriptor, short type, int command) {
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0; // to the end of the file, however long it grows
    return fcntl(descriptor, command, &region);
}

std::string errorText(int number) {
    return std::generic_category().message(number);
}

// Releases a lock taken by this process's code when that code leaves, normally or not.
class HeldLock {
public:
    explicit HeldLock(int descriptor) : descriptor_(descriptor) {}
    ~HeldLock() { setWholeFileLock(descriptor_, F_UNLCK, F_OFD_SETLK); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int descriptor_;
};

} // namespace

FileLock::~FileLock() {
    close(descriptor_);
}

std::unique_ptr<FileLock> createFileLock(const std::string& path) {
    // Never truncate: a lock file may be opened while another process holds it, and a path
    // that names a real file by mistake must not lose its data.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) throw Error("Can't create lock on '" + path + "': " + errorText(errno), 0);
    return std::unique_ptr<FileLock>(new FileLock(path, descriptor));
}

void tryRunCodeUnderFileLock(FileLock& lock, const std::string& name,
                             const std::function<void(bool locked)>& code) {
    if (setWholeFileLock(lock.descriptor_, F_WRLCK, F_OFD_SETLK) != 0) {
        const int number = errno;
        if (number != EAGAIN && number != EACCES)
            throw Error("Can't try to lock code '" + name + "': " + errorText(number), 0);
        code(false);
        return;
    }
    HeldLock held(lock.descriptor_);
    code(true);
}

void runCodeUnderFileLock(FileLock& lock, const std::string& name,
                          const std::function<void()>& code) {
    while (setWholeFileLock(lock.descriptor_, F_WRLCK, F_OFD_SETLKW) != 0) {
        const int number = errno;
        if (number != EINTR) throw Error("Can't lock code '" + name + "': " + errorText(number), 0);
    }
    HeldLock held(lock.descriptor_);
    code();
}

} // namespace OV
