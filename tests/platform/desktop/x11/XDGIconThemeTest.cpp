// The desktop's icon theme read from the XDG folders of a scratch folder: which file answers
// a name at a size, through the user's theme, the themes it inherits, hicolor and the pixmaps.
#include "platform/desktop/x11/XDGIconTheme.h"

#include "tests/platform/desktop/contract/IconThemeContract.h"
#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// hicolor's index.theme as icon themes write it (a few of its folders).
constexpr const char* hicolorIndex =
    "[Icon Theme]\nName=Hicolor\nComment=Fallback icon theme\nHidden=true\n"
    "Directories=16x16/apps,24x24/apps,48x48/apps,48x48@2/apps,scalable/apps\n\n"
    "[16x16/apps]\nSize=16\nContext=Applications\nType=Threshold\n\n"
    "[24x24/apps]\nSize=24\nContext=Applications\nType=Threshold\n\n"
    "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n\n"
    "[48x48@2/apps]\nSize=48\nScale=2\nContext=Applications\nType=Threshold\n\n"
    "[scalable/apps]\nMinSize=1\nSize=128\nMaxSize=256\nContext=Applications\nType=Scalable\n";

// The XDG variables pointed into a scratch folder: home/ ($HOME), config/
// ($XDG_CONFIG_HOME), data/ ($XDG_DATA_HOME), usr/ ($XDG_DATA_DIRS), with hicolor's index.
class XDGIconThemeFolders {
public:
    // Saves each variable that is already set before pointing it into the scratch folder, so the
    // destructor can put it back. XDG_CONFIG_DIRS goes to etc/, which the class comment leaves
    // out; the system settings case writes there. Only hicolor's index is written; every other
    // theme comes from a test.
    XDGIconThemeFolders() {
        for (const char* name : variables)
            if (const char* value = std::getenv(name)) saved_[name] = value;
        setenv("HOME", (scratch_ / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (scratch_ / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (scratch_ / "usr").c_str(), 1);
        write("usr/icons/hicolor/index.theme", hicolorIndex);
    }
    // Restores each saved value, and unsets any variable that was unset before, so later tests see
    // the environment as it was.
    ~XDGIconThemeFolders() {
        for (const char* name : variables)
            if (const auto value = saved_.find(name); value != saved_.end())
                setenv(name, value->second.c_str(), 1);
            else
                unsetenv(name);
    }

    // Creates the parent folders first, so nested paths such as
    // usr/icons/Mine/22x22/apps/editor.png can be written in one call. Returns whatever writeFile
    // returns; the absolute path test passes it straight to iconData as the file's path.
    std::string write(const std::string& path, const std::string& contents) {
        fs::create_directories(fs::path(scratch_ / path).parent_path());
        return scratch_.writeFile(path, contents);
    }
    // Joins a relative path onto the scratch folder. The look-up test compares iconPath's answer
    // with this string, so expected paths must be spelled the same way.
    std::string path(const std::string& below) const { return scratch_ / below; }

private:
    static constexpr const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    ScratchFolder scratch_;
    std::map<std::string, std::string> saved_;
};

// Harness for the shared IconThemeContract suite. Its folders member keeps the variables pointed
// into scratch for as long as the harness lives. available is always true and problem always
// empty, because this theme reads only files.
struct XDGIconThemeHarness {
    XDGIconThemeFolders folders;
    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::IconTheme> theme() {
        return std::make_shared<platform::XDGIconTheme>();
    }
    // Size 24 and name "editor" give usr/icons/hicolor/24x24/apps/editor.png, inside a Threshold
    // folder listed in hicolorIndex.
    void install(const std::string& name, int size, platform::Data bytes) {
        const std::string side = std::to_string(size);
        folders.write("usr/icons/hicolor/" + side + "x" + side + "/apps/" + name + ".png",
                      std::string(bytes.view()));
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(XDG, IconThemeContract, XDGIconThemeHarness);

namespace {

// One look-up: what labels the trace, files are written before the theme is made, and an empty
// expected means iconPath must find nothing.
struct LookUpCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // path, contents
    std::string name;
    int size;
    std::optional<std::string> expected; // the file's path below the scratch folder
};

// Mine inherits Parent and has one Fixed folder at 22. Parent's folder apps/32 has no NxN name, so
// it can only be found through its Directories entry.
constexpr const char* userTheme =
    "[Icon Theme]\nName=Mine\nInherits=Parent\nDirectories=22x22/apps\n\n"
    "[22x22/apps]\nSize=22\nType=Fixed\n";
constexpr const char* parentTheme = "[Icon Theme]\nName=Parent\nDirectories=apps/32\n\n"
                                    "[apps/32]\nSize=32\nType=Fixed\n";
constexpr const char* gtkSettings =
    "[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Mine\n";

// Hicolor sets no Threshold, so the icon theme spec's default of 2 applies. For a request of 22,
// the 24x24 folder matches (22 is within 24±2) and wins over scalable, although scalable's 1 to
// 256 also covers 22. For 64, only scalable covers it. The Scale=2 folder never answers a scale 1
// request. Mine's 22 icon beats hicolor's exact 24, because a theme and its parents are searched
// before hicolor.
TEST(XDGIconThemeTest, ANameIsLookedUpAsTheIconThemeRulesSay) {
    const std::vector<LookUpCase> cases = {
        {"hicolor at the size",
         {{"usr/icons/hicolor/24x24/apps/editor.png", "x"}},
         "editor",
         24,
         "usr/icons/hicolor/24x24/apps/editor.png"},
        {"within a folder's threshold before a nearer scalable one",
         {{"usr/icons/hicolor/24x24/apps/editor.png", "x"},
          {"usr/icons/hicolor/scalable/apps/editor.svg", "x"}},
         "editor",
         22,
         "usr/icons/hicolor/24x24/apps/editor.png"},
        {"a scalable icon for a size no folder is made for",
         {{"usr/icons/hicolor/16x16/apps/editor.png", "x"},
          {"usr/icons/hicolor/scalable/apps/editor.svg", "x"}},
         "editor",
         64,
         "usr/icons/hicolor/scalable/apps/editor.svg"},
        {"folders of a larger scale are for other screens",
         {{"usr/icons/hicolor/48x48@2/apps/editor.png", "x"}},
         "editor",
         48,
         std::nullopt},
        {"the user's theme before hicolor",
         {{"config/gtk-3.0/settings.ini", gtkSettings},
          {"usr/icons/Mine/index.theme", userTheme},
          {"usr/icons/Mine/22x22/apps/editor.png", "x"},
          {"usr/icons/hicolor/24x24/apps/editor.png", "x"}},
         "editor",
         24,
         "usr/icons/Mine/22x22/apps/editor.png"},
        {"the theme it inherits from before hicolor",
         {{"config/gtk-3.0/settings.ini", gtkSettings},
          {"usr/icons/Mine/index.theme", userTheme},
          {"usr/icons/Parent/index.theme", parentTheme},
          {"usr/icons/Parent/apps/32/editor.svg", "x"},
          {"usr/icons/hicolor/24x24/apps/editor.png", "x"}},
         "editor",
         24,
         "usr/icons/Parent/apps/32/editor.svg"},
        {"the system's settings when the user has none",
         {{"etc/gtk-3.0/settings.ini", gtkSettings},
          {"usr/icons/Mine/index.theme", userTheme},
          {"usr/icons/Mine/22x22/apps/editor.png", "x"}},
         "editor",
         22,
         "usr/icons/Mine/22x22/apps/editor.png"},
        {"a theme's icons in the user's folder too",
         {{"data/icons/hicolor/24x24/apps/editor.png", "x"}},
         "editor",
         24,
         "data/icons/hicolor/24x24/apps/editor.png"},
        {"the pixmaps last",
         {{"usr/pixmaps/editor.xpm", "x"}},
         "editor",
         24,
         "usr/pixmaps/editor.xpm"},
        {"a name is no path",
         {{"usr/icons/hicolor/24x24/apps/editor.png", "x"}},
         "../hicolor/24x24/apps/editor",
         24,
         std::nullopt},
        {"nothing of that name",
         {{"usr/icons/hicolor/24x24/apps/editor.png", "x"}},
         "viewer",
         24,
         std::nullopt},
    };
    // Each case builds its own folders, so one case's files and variables never reach the next.
    // The theme is made only after the files are written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XDGIconThemeFolders folders;
        for (const auto& [path, contents] : c.files)
            folders.write(path, contents);
        platform::XDGIconTheme theme;
        const auto found = theme.iconPath(c.name, c.size);
        // Compared as optional strings, so a wrong path and a missing one both show in the failure
        // message.
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt,
                  c.expected ? std::optional(folders.path(*c.expected)) : std::nullopt);
    }
}

// A full path returns that file's bytes whatever size is asked for. A missing file gives nothing,
// and so does a folder.
TEST(XDGIconThemeTest, AnAbsolutePathNamesItsFileAndItsBytesAreTheAnswer) {
    XDGIconThemeFolders folders;
    const std::string icon = folders.write("opt/app/icon.png", "the icon's bytes");
    platform::XDGIconTheme theme;
    EXPECT_EQ(theme.iconData(icon, 20), platform::Data::fromString("the icon's bytes"));
    EXPECT_EQ(theme.iconData(folders.path("opt/app/none.png"), 20), std::nullopt);
    EXPECT_EQ(theme.iconData(folders.path("opt/app"), 20), std::nullopt) << "a folder";
}

} // namespace
