/*
 * Finds the user's XDG base folders and the program's folder under each, and keeps what the
 * program stores there owner-only. New folders are made 0700 and new files 0600. Existing folders
 * and trees lose their group and other bits through takeSharedRights. makeProgramFoldersPrivate
 * runs that over all four program folders and logs a count. asideFileName picks an unused,
 * timestamped name for moving a file aside.
 */
#include "platform/base/PrivateFiles.h"

#include "platform/base/LocalTime.h"
#include "platform/base/SystemLog.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t sharedBits = S_IRWXG | S_IRWXO;

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Takes the group's and others' rights from the entry (not following a link); true when it
// had any.
bool takeSharedRights(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    if ((info.st_mode & sharedBits) == 0) return false;
    // Masking with 07777 drops the file-type bits, which chmod does not take; for example, 0100755
    // becomes 0700.
    return ::chmod(path.c_str(), info.st_mode & 07777 & ~sharedBits) == 0;
}

} // namespace

std::optional<std::string> userFolder(UserFolder kind) {
    static constexpr struct {
        const char* variable;
        const char* underHome;
    } places[] = {{"XDG_DATA_HOME", "/.local/share"},
                  {"XDG_CACHE_HOME", "/.cache"},
                  {"XDG_CONFIG_HOME", "/.config"},
                  {"XDG_STATE_HOME", "/.local/state"}};
    // Indexes by the enum's value, so the rows must stay in the order data, cache, config, state.
    const auto& place = places[static_cast<int>(kind)];
    const char* set = std::getenv(place.variable);
    if (set && set[0] == '/') return std::string(set);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + place.underHome;
    return std::nullopt;
}

std::optional<std::string> programFolder(UserFolder kind) {
    auto base = userFolder(kind);
    if (!base) return std::nullopt;
    return *base + "/Tovrelle";
}

bool makePrivateFolder(const std::string& folder) {
    // An existing folder may answer mkdir with an error other than EEXIST (a read-only mount).
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            // Saved because the stat in isFolder may overwrite errno; restored so the caller sees
            // mkdir's error.
            const int error = errno;
            if (!isFolder(prefix)) {
                errno = error;
                return false;
            }
        }
        if (slash == std::string::npos) break;
    }
    if (!isFolder(folder)) {
        errno = ENOTDIR;
        return false;
    }
    // Result ignored: a folder that was already private counts as made.
    takeSharedRights(folder);
    return true;
}

bool createPrivateFile(const std::string& path) {
    // With O_EXCL an existing file gives EEXIST instead of being opened, so its mode and contents
    // stay as they are.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return ::close(fd) == 0;
    return errno == EEXIST;
}

std::size_t makeFolderTreePrivate(const std::string& folder) {
    std::size_t changed = takeSharedRights(folder) ? 1 : 0;
    std::error_code error;
    // The error_code overloads keep a failed step from throwing; the first error ends the walk and
    // the count so far is answered.
    for (std::filesystem::recursive_directory_iterator
             entry(folder, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && entry != end; entry.increment(error))
        changed += takeSharedRights(entry->path().string()) ? 1 : 0;
    return changed;
}

void makeProgramFoldersPrivate() {
    std::size_t changed = 0;
    std::string folders;
    for (UserFolder kind :
         {UserFolder::data, UserFolder::cache, UserFolder::config, UserFolder::state}) {
        auto folder = programFolder(kind);
        if (!folder || !isFolder(*folder)) continue;
        if (const std::size_t made = makeFolderTreePrivate(*folder)) {
            changed += made;
            folders += (folders.empty() ? "" : ", ") + *folder;
        }
    }
    if (changed)
        systemLog("Tovrelle: " + std::to_string(changed) +
                  " files and folders were readable by other users; made them yours only in " +
                  folders);
}

std::string asideFileName(const std::string& path, const std::string& label) {
    const std::tm local = localTime(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + "." + label + "-" + stamp;
    std::string name = base;
    // Adds suffixes from "-2" upward while an entry with that name exists.
    for (int n = 2; ::access(name.c_str(), F_OK) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

} // namespace platform
