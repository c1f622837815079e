#pragma once

// Making sure a folder exists and removing one, for the file attacher and the cloud
// transport. Failures throw OV::Error with code 0 ("Can't create folder '<path>'..." /
// "Can't delete folder '<path>'...").

#include <string>

namespace OV {

// Creates the folder at `path` with every missing folder above it. A folder already there
// (or a symbolic link to one) is left as it is; anything else in the way throws
// "... -- a file already exists there".
void createFolderIfNeeded(const std::string& path);

// Removes the folder at `path` and everything in it; a missing path is not an error.
// A symbolic link at `path` counts as a file, even when it points at a folder, so a delete
// never walks into a tree that lives elsewhere; links inside the folder are removed as links.
void deleteFolder(const std::string& path);

} // namespace OV
