#pragma once

// An exclusive advisory lock on a whole file that keeps two processes from doing the same
// work at once (the sync engine wraps the integration of changes in one on "Sync.lock").
//
//     auto lock = OV::createFileLock(folder + "/Sync.lock");
//     OV::tryRunCodeUnderFileLock(*lock, "apply pending changes", [&](bool locked) {
//         if (locked) applyPendingChanges();
//     });
//
// The lock belongs to the lock object's own open file, not to the process: two lock objects
// exclude each other even inside one process, and closing one never drops a lock another
// holds (which is what plain POSIX record locks would do). So within one process, keep to a
// single lock object per file, or expect the second to find the file locked.
//
// Failures throw OV::Error with code 0.

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace OV {

class FileLock {
public:
    // Closes the file, which releases the lock if it is held.
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const std::string& path() const { return path_; }

private:
    FileLock(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

    friend std::unique_ptr<FileLock> createFileLock(const std::string& path);
    friend void tryRunCodeUnderFileLock(FileLock& lock, const std::string& name,
                                        const std::function<void(bool locked)>& code);
    friend void runCodeUnderFileLock(FileLock& lock, const std::string& name,
                                     const std::function<void()>& code);

    std::string path_;
    int descriptor_;
};

// Opens a lock on the file at `path`, creating the file when it is missing. An existing
// file's contents are kept. Throws "Can't create lock on '<path>': <cause>".
std::unique_ptr<FileLock> createFileLock(const std::string& path);

// Tries to take the lock without waiting and calls `code` with whether it was taken; a lock
// taken is released when `code` returns or throws. Exceptions of `code` pass through as they
// are; a lock that fails for another reason than being held elsewhere throws
// "Can't try to lock code '<name>': <cause>".
void tryRunCodeUnderFileLock(FileLock& lock, const std::string& name,
                             const std::function<void(bool locked)>& code);

// Waits until the lock can be taken, runs `code` under it and releases it afterwards.
// A failure to lock throws "Can't lock code '<name>': <cause>".
void runCodeUnderFileLock(FileLock& lock, const std::string& name,
                          const std::function<void()>& code);

} // namespace OV
