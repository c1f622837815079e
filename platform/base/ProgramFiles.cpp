#include "platform/base/ProgramFiles.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// How far above the binary's folder the files may lie: tests sit a few folders deep in the
// build tree.
constexpr int levelsUp = 4;

} // namespace

std::string programFilesFolderFrom(const std::string& binaryFolder) {
    std::filesystem::path folder = binaryFolder;
    for (int level = 0; level <= levelsUp && !folder.empty(); ++level) {
        const std::filesystem::path candidate = folder / "share" / "tovrelle";
        std::error_code ignored;
        if (std::filesystem::is_directory(candidate, ignored)) return candidate.string();
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

std::string programFilesFolder() {
    static const std::string found = [] {
        std::error_code failed;
        const auto binary = std::filesystem::read_symlink("/proc/self/exe", failed);
        return failed ? std::string() : programFilesFolderFrom(binary.parent_path().string());
    }();
    return found;
}

} // namespace platform
