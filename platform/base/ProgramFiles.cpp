#include "platform/base/ProgramFiles.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// How far above the binary's folder the files may lie: tests sit a few folders deep in the
// build tree.
constexpr int levelsUp = 4;

// The folder `relative` beside the binary's folder or one of its next parents.
std::string folderNearBinary(const std::string& binaryFolder,
                             const std::filesystem::path& relative) {
    std::filesystem::path folder = binaryFolder;
    for (int level = 0; level <= levelsUp && !folder.empty(); ++level) {
        const std::filesystem::path candidate = folder / relative;
        std::error_code ignored;
        if (std::filesystem::is_directory(candidate, ignored)) return candidate.string();
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

// The running binary's folder; empty when it can't be told.
std::string binaryFolder() {
    std::error_code failed;
    const auto binary = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : binary.parent_path().string();
}

} // namespace

std::string programFilesFolderFrom(const std::string& binaryFolder) {
    return folderNearBinary(binaryFolder, std::filesystem::path("share") / "tovrelle");
}

std::string programFilesFolder() {
    static const std::string found = [] {
        const std::string folder = binaryFolder();
        return folder.empty() ? folder : programFilesFolderFrom(folder);
    }();
    return found;
}

std::string programModulesFolderFrom(const std::string& binaryFolder) {
    return folderNearBinary(binaryFolder, std::filesystem::path("lib") / "tovrelle");
}

std::string programModulesFolder() {
    static const std::string found = [] {
        const std::string folder = binaryFolder();
        return folder.empty() ? folder : programModulesFolderFrom(folder);
    }();
    return found;
}

} // namespace platform
