#include "platform/base/CrashMarks.h"

#include "platform/base/PrivateFiles.h"
#include "platform/base/SystemLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::shared_ptr<CrashMarks> CrashMarks::atPath(const std::string& path) {
    static std::mutex mutex;
    // Kept for the process's life: the file stays open, and its left-over marks are read once.
    static std::map<std::string, std::shared_ptr<CrashMarks>> instances;
    if (path.empty()) return std::shared_ptr<CrashMarks>(new CrashMarks(path));
    std::lock_guard lock(mutex);
    auto& instance = instances[path];
    if (!instance) instance.reset(new CrashMarks(path));
    return instance;
}

CrashMarks::CrashMarks(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!folder.empty() && !makePrivateFolder(folder)) {
        systemLogFormat("Crash marks kept in memory only: can't make the folder %s: %s",
                        folder.c_str(), std::strerror(errno));
        return;
    }
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        systemLogFormat("Crash marks kept in memory only: can't open %s: %s", path_.c_str(),
                        std::strerror(errno));
        return;
    }
    ::fchmod(fd_, 0600);
    slots_ = readSlots(fd_, path_);
    for (const auto& name : slots_)
        if (!name.empty()) leftOver_.push_back(name);
}

// Each slot's name up to its NUL (empty for a free slot).
std::vector<std::string> CrashMarks::readSlots(int fd, const std::string& path) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            systemLogFormat("Can't read the crash marks in %s: %s", path.c_str(),
                            std::strerror(errno));
            break;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> slots;
    for (std::size_t start = 0; start < text.size(); start += slotSize) {
        const std::string_view slot =
            std::string_view(text).substr(start, std::min(slotSize, text.size() - start));
        slots.emplace_back(slot.substr(0, slot.find('\0')));
    }
    return slots;
}

std::vector<std::string> CrashMarks::marksInFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<std::string> names;
    for (auto& name : readSlots(fd, path))
        if (!name.empty()) names.push_back(std::move(name));
    ::close(fd);
    return names;
}

CrashMarks::~CrashMarks() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> CrashMarks::leftOver() const {
    std::lock_guard lock(mutex_);
    return leftOver_;
}

void CrashMarks::clearLeftOver() {
    std::lock_guard lock(mutex_);
    if (leftOver_.empty()) return;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (slots_[slot].empty()) continue;
        const bool isLeftOver =
            std::find(leftOver_.begin(), leftOver_.end(), slots_[slot]) != leftOver_.end();
        if (isLeftOver && writeSlot(slot, std::string_view("\0", 1))) slots_[slot].clear();
    }
    leftOver_.clear();
}

std::optional<std::size_t> CrashMarks::set(std::string_view name) {
    if (name.empty() || name.size() > maxNameLength || name.find('\0') != name.npos) {
        systemLogFormat("Can't keep the crash mark \"%.*s\": a mark is 1 to %zu characters",
                        static_cast<int>(std::min<std::size_t>(name.size(), 80)), name.data(),
                        maxNameLength);
        return std::nullopt;
    }
    // A file that didn't open was logged then; the caller guards the work its own way.
    if (!path_.empty() && fd_ < 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    std::size_t slot = 0;
    while (slot < slots_.size() && !slots_[slot].empty())
        ++slot;
    std::string bytes(name);
    bytes.push_back('\0');
    if (fd_ >= 0 && !writeSlot(slot, bytes)) return std::nullopt;
    if (slot == slots_.size()) slots_.emplace_back();
    slots_[slot] = std::string(name);
    return slot;
}

void CrashMarks::clear(std::size_t slot) {
    std::lock_guard lock(mutex_);
    if (slot >= slots_.size() || slots_[slot].empty()) return;
    // A slot whose NUL didn't reach the file stays taken: reusing it could leave the old
    // name's tail behind a shorter one.
    if (fd_ >= 0 && !writeSlot(slot, std::string_view("\0", 1))) return;
    slots_[slot].clear();
}

std::vector<std::string> CrashMarks::current() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& name : slots_)
        if (!name.empty()) names.push_back(name);
    return names;
}

// One pwrite() at the slot's place. No fsync: the marks guard against the process dying,
// and a write that has returned sits in the kernel's page cache, which a crashed process
// can't lose. Only a power cut could, and then the work it guarded didn't crash anything.
bool CrashMarks::writeSlot(std::size_t slot, std::string_view bytes) {
    const auto offset = static_cast<off_t>(slot * slotSize);
    ssize_t written;
    do
        written = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size())) return true;
    systemLogFormat("Can't write a crash mark in %s: %s", path_.c_str(),
                    written < 0 ? std::strerror(errno) : "short write");
    return false;
}

} // namespace platform
