#pragma once

// The desktop's base folders and lists as the freedesktop base directory rules give them,
// for the readers of desktop entries and icon themes.
#include "platform/base/ASCII.h"

#include <filesystem>
#include <fstream>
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

// Calls `take(group, key, value)` for each "key=value" line of an ini-style file (desktop
// entries, icon themes, GTK settings); lines starting with '#' or ';' are comments.
template <typename Take> void readKeyFile(const std::filesystem::path& file, Take take) {
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        const std::string_view text = trimmingAsciiSpace(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') continue;
        if (text.front() == '[') {
            group = std::string(text.substr(1, text.find(']') - 1));
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        take(group, trimmingAsciiSpace(text.substr(0, equals)),
             trimmingAsciiSpace(text.substr(equals + 1)));
    }
}

} // namespace platform::xdg
