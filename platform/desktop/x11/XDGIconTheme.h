#pragma once

#include "platform/desktop/IconTheme.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The desktop's icon theme as the freedesktop icon theme rules read it: the icon of a name in
// the user's theme, else in the themes it inherits from, else in "hicolor", else in the
// pixmaps folders; in each theme the folder made for the size asked, else the one of the
// nearest size. Themes are looked for in $HOME/.icons, $XDG_DATA_HOME/icons and
// $XDG_DATA_DIRS/icons; pixmaps in $XDG_DATA_DIRS/pixmaps. An absolute path names its file.
//
// The user's theme is the one given, else the one GTK is set to use
// (gtk-icon-theme-name of gtk-3.0/settings.ini in $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS),
// else "hicolor". A theme's index.theme is read once.
//
//     XDGIconTheme theme;
//     theme.iconPath("org.xfce.mousepad", 20);  // ".../hicolor/24x24/apps/org.xfce.mousepad.png"
class XDGIconTheme final : public IconTheme {
public:
    explicit XDGIconTheme(std::string themeName = {});

    std::optional<Data> iconData(const std::string& name, int size) override;
    // The file iconData reads.
    std::optional<std::filesystem::path> iconPath(const std::string& name, int size);

    // The theme GTK is set to use, from its settings files; "" when none says.
    static std::string desktopThemeName();

private:
    struct Folder {
        std::string path; // below the theme's folder ("24x24/apps")
        int size = 0, minSize = 0, maxSize = 0, threshold = 2, scale = 1;
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
        bool matches(int wanted) const;
        int distance(int wanted) const;
    };
    struct Theme {
        std::vector<std::filesystem::path> roots; // the theme's folder in each base folder
        std::vector<Folder> folders;
        std::vector<std::string> inherits;
    };

    const Theme* theme(const std::string& name);
    std::optional<std::filesystem::path> lookUp(const std::string& themeName,
                                                const std::string& icon, int size,
                                                std::vector<std::string>& visited);

    const std::string themeName_;
    std::vector<std::filesystem::path> baseFolders_, pixmapFolders_;
    std::mutex mutex_;
    std::map<std::string, std::optional<Theme>> themes_;
};

} // namespace platform
