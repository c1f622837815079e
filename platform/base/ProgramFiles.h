#pragma once

#include <string>

namespace platform {

// The folder of the program's own read-only files (its sounds, its acknowledgments), found
// relative to the running binary, as a bundle finds its resources: "share/tovrelle" beside
// the binary's folder or one of its next few parents. An installed program finds
// <prefix>/share/tovrelle from <prefix>/bin; in the build tree every binary (the program,
// the tools, the tests) finds <build>/share/tovrelle, where the build puts the files.
// Empty when there is none.
//
//     platform::programFilesFolder() + "/sounds/Pop.wav"
std::string programFilesFolder();

// The same search from another starting folder (the binary's folder above).
std::string programFilesFolderFrom(const std::string& binaryFolder);

// The folder of the program's modules (libraries loaded when first needed), found in the same
// way as "lib/tovrelle": <prefix>/lib/tovrelle for an installed program, <build>/lib/tovrelle
// in the build tree. Empty when there is none.
std::string programModulesFolder();
std::string programModulesFolderFrom(const std::string& binaryFolder);

} // namespace platform
