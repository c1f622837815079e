/*
 * Reads the desktop's base folders from environment variables, falling back to given defaults, and
 * splits list variables into trimmed, non-empty parts for the readers of desktop entries and icon
 * themes.
 */
#include "platform/desktop/x11/XDGFolders.h"

#include "platform/base/ASCII.h"

#include <cstdlib>

namespace platform::xdg {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(std::string_view list, char separator) {
    std::vector<std::string> parts;
    while (!list.empty()) {
        const std::size_t end = list.find(separator);
        if (const auto part = trimmingAsciiSpace(list.substr(0, end)); !part.empty())
            parts.emplace_back(part);
        // Without another separator the rest is the last part and the loop ends; "a::b:" gives "a"
        // and "b", since empty and blank parts are dropped.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return parts;
}

std::filesystem::path homeFolder(const char* variable, const char* belowHome) {
    // An empty value counts as unset, the same as an absent one.
    if (const std::string value = environment(variable); !value.empty()) return value;
    return std::filesystem::path(environment("HOME")) / belowHome;
}

std::vector<std::filesystem::path> folderList(const char* variable, const char* fallback) {
    std::string value = environment(variable);
    if (value.empty()) value = fallback;
    std::vector<std::filesystem::path> folders;
    for (const auto& folder : split(value, ':'))
        folders.emplace_back(folder);
    return folders;
}

} // namespace platform::xdg
