#pragma once

// The desktop's base folders and lists as the freedesktop base directory rules give them,
// for the readers of desktop entries and icon themes.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xdg {

// The variable's value, or "" when it is unset.
std::string environment(const char* name);

// The parts of a ";", ":" or "," separated list, trimmed, without empty ones.
std::vector<std::string> split(std::string_view list, char separator);

// One of the desktop's base folders: its variable when set, else the default below $HOME.
std::filesystem::path homeFolder(const char* variable, const char* belowHome);

// The folders of a ":" separated variable such as XDG_DATA_DIRS, or of `fallback` when the
// variable is unset or empty.
std::vector<std::filesystem::path> folderList(const char* variable, const char* fallback);

} // namespace platform::xdg
