/*
 * Finds an icon's file by the freedesktop icon theme rules. iconPath tries the user's theme, then
 * hicolor, then the pixmaps folders. lookUp searches a theme for a folder that fits the size, then
 * for the nearest one, then searches its parents in order. theme reads a theme's index.theme once
 * and keeps the result in themes_, under the mutex that iconPath holds. iconData reads the file
 * iconPath finds, if it is small enough.
 */
#include "platform/desktop/x11/XDGIconTheme.h"

#include "platform/base/ASCII.h"
#include "platform/desktop/x11/XDGFolders.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

using xdg::environment;
using xdg::homeFolder;
using xdg::split;

// The system data folders, /usr/local/share then /usr/share when XDG_DATA_DIRS is unset or empty;
// each gives an icons and a pixmaps folder.
std::vector<fs::path> dataFolders() {
    return xdg::folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

using xdg::readKeyFile;

// Parses a non-negative decimal: an empty text or any non-digit gives `fallback`, so "48" is 48
// while "4x" and "-1" give `fallback`. The check before each digit stops well short of INT_MAX, so
// the multiplication cannot overflow.
int number(std::string_view text, int fallback) {
    int value = 0;
    bool any = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return fallback;
        if (value > INT_MAX / 10 - 10) return fallback;
        value = value * 10 + (c - '0');
        any = true;
    }
    return any ? value : fallback;
}

// Tried in this order in every folder, so a PNG wins over an SVG or XPM of the same name.
constexpr const char* extensions[] = {".png", ".svg", ".xpm"};

// A missing folder or a denied permission reads as no file instead of throwing.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

// Fixed folders fit only their own size, scalable ones their range, threshold ones the size plus
// or minus the threshold: Size 24 with Threshold 2 fits 22 to 26.
bool XDGIconTheme::Folder::matches(int wanted) const {
    switch (type) {
    case Type::fixed:
        return wanted == size;
    case Type::scalable:
        return minSize <= wanted && wanted <= maxSize;
    case Type::threshold:
        return size - threshold <= wanted && wanted <= size + threshold;
    }
    return false;
}

// How far the wanted size lies outside the folder's range, 0 inside it: a fixed 48 folder is 16
// from 32, and a scalable 16 to 256 folder is 0 from it.
int XDGIconTheme::Folder::distance(int wanted) const {
    switch (type) {
    case Type::fixed:
        return std::abs(size - wanted);
    case Type::scalable:
        if (wanted < minSize) return minSize - wanted;
        if (wanted > maxSize) return wanted - maxSize;
        return 0;
    case Type::threshold:
        if (wanted < size - threshold) return size - threshold - wanted;
        if (wanted > size + threshold) return wanted - size - threshold;
        return 0;
    }
    return INT_MAX;
}

// Base folders in lookup order: ~/.icons, the user's data folder, then each system data folder. A
// theme's copy in an earlier folder is searched before its later copies.
XDGIconTheme::XDGIconTheme(std::string themeName) : themeName_(std::move(themeName)) {
    baseFolders_.push_back(fs::path(environment("HOME")) / ".icons");
    baseFolders_.push_back(homeFolder("XDG_DATA_HOME", ".local/share") / "icons");
    for (const auto& folder : dataFolders()) {
        baseFolders_.push_back(folder / "icons");
        pixmapFolders_.push_back(folder / "pixmaps");
    }
}

// Takes the first settings.ini that names a theme, the user's config folder before the system
// ones; a missing file yields no lines, so the next folder is tried.
std::string XDGIconTheme::desktopThemeName() {
    std::vector<fs::path> folders{homeFolder("XDG_CONFIG_HOME", ".config")};
    std::string dirs = environment("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    for (const auto& folder : split(dirs, ':'))
        folders.emplace_back(folder);
    for (const auto& folder : folders) {
        std::string name;
        readKeyFile(folder / "gtk-3.0" / "settings.ini",
                    [&](const std::string& group, std::string_view key, std::string_view value) {
                        if (group == "Settings" && key == "gtk-icon-theme-name")
                            name = std::string(value);
                    });
        if (!name.empty()) return name;
    }
    return {};
}

// Returns a pointer into themes_. Inserting into a std::map never moves its elements, so the
// pointer stays valid while later themes are added.
const XDGIconTheme::Theme* XDGIconTheme::theme(const std::string& name) {
    if (const auto known = themes_.find(name); known != themes_.end())
        return known->second ? &*known->second : nullptr;
    // A theme may be spread over several base folders; the first index.theme describes it.
    Theme theme;
    bool described = false;
    for (const auto& base : baseFolders_) {
        const fs::path root = base / name;
        std::error_code error;
        if (!fs::is_directory(root, error)) continue;
        theme.roots.push_back(root);
        // Every existing copy of the theme adds a root, but only the first copy with an
        // index.theme is read for folders and parents.
        if (described || !isFile(root / "index.theme")) continue;
        described = true;
        std::map<std::string, Folder> folders;
        std::vector<std::string> listed;
        readKeyFile(root / "index.theme",
                    [&](const std::string& group, std::string_view key, std::string_view value) {
                        if (group == "Icon Theme") {
                            if (key == "Directories")
                                for (auto& folder : split(value, ','))
                                    listed.push_back(std::move(folder));
                            else if (key == "Inherits")
                                theme.inherits = split(value, ',');
                            return;
                        }
                        // Every group other than "Icon Theme" names a folder, whose keys may come
                        // in any order; a group that Directories doesn't list is never used.
                        Folder& folder = folders[group];
                        folder.path = group;
                        // An unreadable Size, MinSize or MaxSize becomes 0, an unreadable
                        // Threshold 2, and an unreadable Scale 1; any Type but Fixed or Scalable
                        // counts as threshold.
                        if (key == "Size")
                            folder.size = number(value, 0);
                        else if (key == "MinSize")
                            folder.minSize = number(value, 0);
                        else if (key == "MaxSize")
                            folder.maxSize = number(value, 0);
                        else if (key == "Threshold")
                            folder.threshold = number(value, 2);
                        else if (key == "Scale")
                            folder.scale = number(value, 1);
                        else if (key == "Type")
                            folder.type = value == "Fixed"      ? Folder::Type::fixed
                                          : value == "Scalable" ? Folder::Type::scalable
                                                                : Folder::Type::threshold;
                    });
        // Folders are kept in the order Directories lists them, and that order decides which
        // fitting folder is searched first; a listed name without a group is skipped.
        for (const auto& path : listed) {
            auto found = folders.find(path);
            if (found == folders.end()) continue;
            Folder folder = found->second;
            folder.path = path;
            // Sizes a scalable folder leaves out default to its own size.
            if (folder.minSize == 0) folder.minSize = folder.size;
            if (folder.maxSize == 0) folder.maxSize = folder.size;
            // Folders for screens of a larger scale hold pictures of another size.
            if (folder.size > 0 && folder.scale == 1) theme.folders.push_back(std::move(folder));
        }
    }
    // The entry is made even when no index.theme was found, so a missing theme is looked for only
    // once.
    auto& kept = themes_[name];
    if (described) kept = std::move(theme);
    return kept ? &*kept : nullptr;
}

std::optional<fs::path> XDGIconTheme::lookUp(const std::string& themeName, const std::string& icon,
                                             int size, std::vector<std::string>& visited) {
    // visited stops a loop of Inherits (A inherits B, B inherits A) and a theme reached through
    // two parents; it is shared across a whole iconPath call.
    if (std::find(visited.begin(), visited.end(), themeName) != visited.end()) return std::nullopt;
    visited.push_back(themeName);
    const Theme* found = theme(themeName);
    if (!found) return std::nullopt;
    // First pass: the first folder, in listed order, that fits the size and holds the icon under
    // any root.
    for (const auto& folder : found->folders) {
        if (!folder.matches(size)) continue;
        for (const auto& root : found->roots)
            for (const char* extension : extensions)
                if (const fs::path file = root / folder.path / (icon + extension); isFile(file))
                    return file;
    }
    std::optional<fs::path> closest;
    int closestDistance = INT_MAX;
    // Second pass: the nearest folder that holds the icon, ties going to the earlier folder. With
    // 32 wanted and the icon only in fixed 24 and 48 folders, the distances 8 and 16 choose 24.
    for (const auto& folder : found->folders) {
        const int distance = folder.distance(size);
        if (distance >= closestDistance) continue;
        for (const auto& root : found->roots)
            for (const char* extension : extensions)
                if (const fs::path file = root / folder.path / (icon + extension); isFile(file)) {
                    closest = file;
                    closestDistance = distance;
                    break;
                }
    }
    if (closest) return closest;
    // Copy: looking up a parent may add themes to the map, never remove this one.
    const std::vector<std::string> parents = found->inherits;
    // Parents are tried in Inherits order, each with all of its own parents before the next one.
    for (const auto& parent : parents)
        if (auto file = lookUp(parent, icon, size, visited)) return file;
    return std::nullopt;
}

std::optional<fs::path> XDGIconTheme::iconPath(const std::string& name, int size) {
    if (name.empty()) return std::nullopt;
    // An absolute name is used as it is when it names a regular file; any other name is looked for
    // in the themes.
    if (name.front() == '/') return isFile(name) ? std::optional(fs::path(name)) : std::nullopt;
    // A name is a file name in a folder, never a path through one.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    // The lock guards themes_, which theme() fills during the lookups below.
    std::lock_guard lock(mutex_);
    std::vector<std::string> visited;
    // With no user theme the search starts at hicolor; if the user's theme is hicolor, visited
    // keeps it from being searched twice.
    const std::string user = themeName_.empty() ? desktopThemeName() : themeName_;
    if (!user.empty())
        if (auto file = lookUp(user, name, size, visited)) return file;
    if (auto file = lookUp("hicolor", name, size, visited)) return file;
    // Pixmaps have no size folders: the first file with a known extension, in data folder order.
    for (const auto& folder : pixmapFolders_)
        for (const char* extension : extensions)
            if (const fs::path file = folder / (name + extension); isFile(file)) return file;
    return std::nullopt;
}

std::optional<Data> XDGIconTheme::iconData(const std::string& name, int size) {
    const auto path = iconPath(name, size);
    if (!path) return std::nullopt;
    // Icons are small; a path to something else (a named file of gigabytes) is no icon.
    constexpr std::uintmax_t largestIcon = 4 << 20;
    std::error_code error;
    // A file that can't be sized or is larger than 4 MiB gives no icon, and so does one that reads
    // as empty.
    if (const auto bytes = fs::file_size(*path, error); error || bytes > largestIcon)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (bytes.empty()) return std::nullopt;
    return Data(std::move(bytes));
}

} // namespace platform
