#include "foundation/files/Folders.h"

#include "foundation/runtime/Error.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace OV {

void createFolderIfNeeded(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) return;
        throw Error("Can't create folder '" + path + "' -- a file already exists there", 0);
    }
    fs::create_directories(path, error);
    if (error) throw Error("Can't create folder '" + path + "': " + error.message(), 0);
}

void deleteFolder(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return;
    // A path that can't even be looked at may still hold the folder: saying nothing would
    // report a delete that never happened.
    if (error) throw Error("Can't delete folder '" + path + "': " + error.message(), 0);
    if (!fs::is_directory(status))
        throw Error("Can't delete folder '" + path + "' -- it is a file", 0);
    fs::remove_all(path, error);
    if (error) throw Error("Can't delete folder '" + path + "': " + error.message(), 0);
}

} // namespace OV
