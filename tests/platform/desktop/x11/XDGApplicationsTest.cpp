// The desktop's applications read from the XDG files of a scratch folder: which application
// opens a URL scheme, in the order of the mimeapps.list files and the desktop entries, and
// the answers following the files when they change.
#include "platform/desktop/x11/XDGApplications.h"

#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The XDG variables pointed into a scratch folder for one test:
//   config/ ($XDG_CONFIG_HOME), etc/ ($XDG_CONFIG_DIRS), data/ ($XDG_DATA_HOME),
//   usr/ and opt/ ($XDG_DATA_DIRS); the current desktop is "Test:Other".
class XDGApplicationsTest : public testing::Test {
protected:
    // Values that exist are saved before being overwritten; a name missing from saved_ means the
    // variable was unset, and TearDown unsets it again.
    void SetUp() override {
        for (const char* name : variables)
            if (const char* value = std::getenv(name)) saved_[name] = value;
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (scratch_ / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        // usr comes before opt, which the case "the first data folder before the second" relies
        // on: first.desktop in usr beats second.desktop in opt.
        setenv("XDG_DATA_DIRS", (scratch_ / "usr" + ":" + scratch_ / "opt").c_str(), 1);
        // The case using config/test-mimeapps.list expects the list named after "Test", the first
        // desktop name, lowercased.
        setenv("XDG_CURRENT_DESKTOP", "Test:Other", 1);
    }
    // Restores the variables each test changed, so later tests and other suites see the
    // environment as it was before this one.
    void TearDown() override {
        for (const char* name : variables)
            if (const auto value = saved_.find(name); value != saved_.end())
                setenv(name, value->second.c_str(), 1);
            else
                unsetenv(name);
    }

    // Creates the parent folders first, so paths such as data/applications/deeper/user.desktop can
    // be written where no folder existed yet.
    void write(const std::string& path, const std::string& contents) {
        fs::create_directories(fs::path(scratch_ / path).parent_path());
        scratch_.writeFile(path, contents);
    }
    // A desktop entry that handles the schemes (";"-separated MimeType value).
    void install(const std::string& path, const std::string& mimeTypes = "",
                 const std::string& more = "") {
        // Name is the path itself, and the default empty MimeType makes an entry that handles no
        // type; `more` adds lines after the standard keys.
        write(path, "[Desktop Entry]\nType=Application\nName=" + path +
                        "\nExec=true\nMimeType=" + mimeTypes + "\n" + more);
    }

    // SetUp and TearDown walk this same list, so saving and restoring always cover the same five
    // variables.
    static constexpr const char* variables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                                "XDG_CURRENT_DESKTOP"};
    ScratchFolder scratch_;
    std::map<std::string, std::string> saved_;
};

struct HandlerCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // path, contents
    std::optional<std::string> expected;                    // for x-scheme-handler/helper
};

// Handles no type; a case gives it the scheme only through mimeapps.list. `handler` also lists
// x-scheme-handler/helper.
constexpr const char* entry = "[Desktop Entry]\nType=Application\nExec=true\n";
constexpr const char* handler = "[Desktop Entry]\nType=Application\nExec=true\n"
                                "MimeType=text/plain;x-scheme-handler/helper;\n";

TEST_F(XDGApplicationsTest, TheHandlerOfASchemeIsFoundAsTheXDGOrderSays) {
    // Order these cases expect: mimeapps.list defaults, then added associations, then entries that
    // list the scheme. The user's files come before the system's, config folders before the data
    // folders' applications, and the desktop's own list before the common one. For example,
    // defaults "gone.desktop;second.desktop;" skip the missing gone and give "second".
    const std::vector<HandlerCase> cases = {
        {"nothing installed", {}, std::nullopt},
        {"an entry that lists the scheme", {{"usr/applications/one.desktop", handler}}, "one"},
        {"the scheme's case doesn't matter",
         {{"usr/applications/one.desktop",
           std::string(entry) + "MimeType=X-Scheme-Handler/HELPER;\n"}},
         "one"},
        {"an entry in a subfolder is named with a dash",
         {{"usr/applications/org/one.desktop", handler}},
         "org-one"},
        {"the user's entries come before the system's",
         {{"usr/applications/system.desktop", handler},
          {"data/applications/user.desktop", handler}},
         "user"},
        {"the first data folder before the second",
         {{"opt/applications/second.desktop", handler},
          {"usr/applications/first.desktop", handler}},
         "first"},
        {"a hidden entry handles nothing",
         {{"usr/applications/one.desktop", std::string(handler) + "Hidden=true\n"}},
         std::nullopt},
        {"a hidden user entry hides the system's entry of its id",
         {{"usr/applications/one.desktop", handler},
          {"data/applications/one.desktop", std::string(entry) + "Hidden=true\n"}},
         std::nullopt},
        {"the default comes before the entries that list the scheme",
         {{"usr/applications/lister.desktop", handler},
          {"usr/applications/chosen.desktop", entry},
          {"config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=chosen.desktop\n"}},
         "chosen"},
        {"a default that isn't installed gives way to the next one",
         {{"usr/applications/second.desktop", entry},
          {"config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=gone.desktop;second.desktop;\n"}},
         "second"},
        {"the user's settings before the system's",
         {{"usr/applications/mine.desktop", entry},
          {"usr/applications/theirs.desktop", entry},
          {"etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/helper=theirs.desktop\n"},
          {"config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=mine.desktop\n"}},
         "mine"},
        {"the settings folders before the applications folders",
         {{"usr/applications/configured.desktop", entry},
          {"usr/applications/packaged.desktop", entry},
          {"usr/applications/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=packaged.desktop\n"},
          {"etc/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=configured.desktop\n"}},
         "configured"},
        {"the desktop's own list before the common one",
         {{"usr/applications/common.desktop", entry},
          {"usr/applications/desktops.desktop", entry},
          {"config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=common.desktop\n"},
          {"config/test-mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=desktops.desktop\n"}},
         "desktops"},
        {"an added association comes before the entries that list the scheme",
         {{"usr/applications/lister.desktop", handler},
          {"usr/applications/added.desktop", entry},
          {"config/mimeapps.list",
           "[Added Associations]\nx-scheme-handler/helper=added.desktop;\n"}},
         "added"},
        {"a removed association takes an entry's scheme away",
         {{"usr/applications/unwanted.desktop", handler},
          {"config/mimeapps.list",
           "[Removed Associations]\nx-scheme-handler/helper=unwanted.desktop;\n"}},
         std::nullopt},
        {"a removal doesn't touch the defaults",
         {{"usr/applications/kept.desktop", entry},
          {"config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/helper=kept.desktop\n"
           "[Removed Associations]\nx-scheme-handler/helper=kept.desktop;\n"}},
         "kept"},
        {"other types, groups and comments are no answer",
         {{"usr/applications/one.desktop", entry},
          {"config/mimeapps.list",
           "# x-scheme-handler/helper=one.desktop\n[Other Group]\nx-scheme-handler/helper=one."
           "desktop\n[Default Applications]\nx-scheme-handler/helperx=one.desktop\n"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty scratch folder, so no file from an earlier case can
        // change its answer; the XDG variables still point inside it.
        fs::remove_all(scratch_.path());
        fs::create_directories(scratch_.path());
        for (const auto& [path, contents] : c.files)
            write(path, contents);
        // Built after the case's files are written, so it sees them from the start.
        platform::XDGApplications applications;
        // The answer is the desktop file's id: its path under applications without ".desktop",
        // folders joined by a dash, so usr/applications/org/one.desktop gives "org-one".
        EXPECT_EQ(applications.defaultApplicationForType("x-scheme-handler/helper"), c.expected);
    }
}

// Unlike the table tests, one XDGApplications lives through every change, so each answer checks
// that it rereads files changed after it was built.
TEST_F(XDGApplicationsTest, TheAnswersFollowTheFilesWhenTheyChange) {
    write("usr/applications/first.desktop", handler);
    platform::XDGApplications applications;
    const auto helper = [&] {
        return applications.defaultApplicationForType("x-scheme-handler/helper");
    };
    EXPECT_EQ(helper(), "first");

    // A user folder that didn't exist when the answers were read.
    install("data/applications/deeper/user.desktop", "x-scheme-handler/helper");
    // The user's data folder now exists and holds deeper/user.desktop, id "deeper-user"; user
    // entries come before system ones, so it wins over "first".
    EXPECT_EQ(helper(), "deeper-user");

    // The user's choice, in a new file, then edited in place (the same file written over).
    write("config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/helper=first.desktop\n");
    // A default in mimeapps.list comes before entries that list the scheme, so first.desktop wins
    // back.
    EXPECT_EQ(helper(), "first");
    write("config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/helper=deeper-user.desktop\n");
    // The same file is written over; the new default must be seen.
    EXPECT_EQ(helper(), "deeper-user");

    // An application uninstalled, and a desktop entry edited in place.
    fs::remove(scratch_ / "data/applications/deeper/user.desktop");
    // The default names a removed entry, so it gives way, and first.desktop, which still lists the
    // scheme, answers.
    EXPECT_EQ(helper(), "first");
    write("usr/applications/first.desktop", entry);
    fs::remove(scratch_ / "config/mimeapps.list");
    // first.desktop now lists no scheme and no default is left, so nothing handles helper.
    EXPECT_EQ(helper(), std::nullopt);

    // The entries the workspace names windows by follow too.
    install("usr/applications/late.desktop");
    // desktopEntries must also show late.desktop, written after the object was built.
    const auto& entries = applications.desktopEntries();
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.id == "late"; }));
}

} // namespace

// Desktop entries as the packages install them (the keys that matter), with the WM_CLASS
// their windows carry.
constexpr const char* mousepadEntry =
    "[Desktop Entry]\nVersion=1.0\nExec=mousepad %U\nIcon=org.xfce.mousepad\n"
    "StartupNotify=true\nTerminal=false\nType=Application\n"
    "Categories=GTK;Utility;TextEditor;\nMimeType=text/plain;\nName=Mousepad\n"
    "Actions=preferences;\n\n[Desktop Action preferences]\nName=Mousepad Preferences\n"
    "Exec=mousepad --preferences\n";
// Runs the same mousepad program as mousepadEntry and shares its Icon, and is NoDisplay; the
// Mousepad window must still resolve to org.xfce.mousepad and not to this entry.
constexpr const char* mousepadSettingsEntry =
    "[Desktop Entry]\nName=Text Editor Settings\nExec=mousepad --preferences\n"
    "Icon=org.xfce.mousepad\nTerminal=false\nType=Application\nNoDisplay=true\n";
constexpr const char* terminalEntry =
    "[Desktop Entry]\nVersion=1.0\nType=Application\nExec=xfce4-terminal\n"
    "Icon=org.xfce.terminal\nStartupNotify=true\nName=Xfce Terminal\n"
    "Actions=preferences;\n\n[Desktop Action preferences]\nName=Terminal Preferences\n"
    "Exec=xfce4-terminal --preferences\n";
// Terminal settings entry with the same Exec program as terminalEntry; the Xfce4-terminal window
// must still get xfce4-terminal.
constexpr const char* terminalSettingsEntry =
    "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Xfce Terminal Settings\n"
    "Exec=xfce4-terminal --preferences\nIcon=org.xfce.terminal-settings\nNoDisplay=true\n";
constexpr const char* abiwordEntry =
    "[Desktop Entry]\nType=Application\nExec=abiword %U\nIcon=abiword\nTerminal=false\n"
    "Name=AbiWord\n";
// StartupWMClass "chromium" is lowercase while the window's class is "Chromium".
constexpr const char* chromiumEntry =
    "[Desktop Entry]\nVersion=1.0\nName=Chromium\nExec=/usr/bin/chromium %U\nTerminal=false\n"
    "Icon=chromium\nType=Application\nStartupWMClass=chromium\n"
    "Actions=NewWindow;Incognito;TempProfile;\n\n[Desktop Action NewWindow]\n"
    "Name=Open a New Window\nExec=/usr/bin/chromium\n";
// The Gnome-text-editor window is matched by this entry's Exec program, and the
// org.gnome.TextEditor window by its id.
constexpr const char* textEditorEntry =
    "[Desktop Entry]\nName=Text Editor\nExec=gnome-text-editor %U\nTerminal=false\n"
    "Type=Application\nIcon=org.gnome.TextEditor\nDBusActivatable=true\n";

// Each case gives a window's class and instance and the entry id, Name and Icon expected; an id of
// nullopt means no entry matches.
TEST_F(XDGApplicationsTest, AWindowIsMatchedToItsDesktopEntryAsDesktopsDo) {
    write("usr/applications/org.xfce.mousepad.desktop", mousepadEntry);
    write("usr/applications/org.xfce.mousepad-settings.desktop", mousepadSettingsEntry);
    write("usr/applications/xfce4-terminal.desktop", terminalEntry);
    write("usr/applications/xfce4-terminal-settings.desktop", terminalSettingsEntry);
    write("usr/applications/abiword.desktop", abiwordEntry);
    write("usr/applications/chromium.desktop", chromiumEntry);
    write("usr/applications/org.gnome.TextEditor.desktop", textEditorEntry);
    // Entries of other programs that would take the windows with a looser rule.
    write("usr/applications/mousepad-launcher.desktop",
          "[Desktop Entry]\nType=Application\nName=Launcher\nExec=launch mousepad\n");
    // Exec starts with env and a setting before a quoted program path with a space; the program's
    // name, "the runner", is what the window's instance carries.
    write("usr/applications/env-runner.desktop",
          "[Desktop Entry]\nType=Application\nName=Runner\n"
          "Exec=env GDK_BACKEND=x11 \"/opt/runner/bin/the runner\" --start\n");

    struct Case {
        const char* windowClass;
        const char* instance;
        std::optional<std::string> id, name, icon;
    };
    const std::vector<Case> cases = {
        {"Mousepad", "mousepad", "org.xfce.mousepad", "Mousepad", "org.xfce.mousepad"},
        {"Xfce4-terminal", "xfce4-terminal", "xfce4-terminal", "Xfce Terminal",
         "org.xfce.terminal"},
        {"AbiWord", "abiword", "abiword", "AbiWord", "abiword"},
        {"Chromium", "chromium", "chromium", "Chromium", "chromium"},
        // By its Exec program, and by its id where the toolkit names the class after it.
        {"Gnome-text-editor", "gnome-text-editor", "org.gnome.TextEditor", "Text Editor",
         "org.gnome.TextEditor"},
        {"org.gnome.TextEditor", "gnome-text-editor", "org.gnome.TextEditor", "Text Editor",
         "org.gnome.TextEditor"},
        // A program path in quotes after env and its settings.
        {"The runner", "the runner", "env-runner", "Runner", std::nullopt},
        {"XTerm", "xterm", std::nullopt, std::nullopt, std::nullopt},
    };
    platform::XDGApplications applications;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowClass);
        const auto entry = applications.entryForWindow(c.windowClass, c.instance);
        // ASSERT stops the case when presence differs, so the dereferences below never touch an
        // empty optional.
        ASSERT_EQ(entry.has_value(), c.id.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->id, *c.id);
        EXPECT_EQ(entry->name, *c.name);
        // The runner's entry has no Icon key, so an icon of nullopt is expected as an empty
        // string.
        EXPECT_EQ(entry->icon, c.icon.value_or(""));
    }
}

// Each case pits two entries against the one window; the expected id shows which rule ranks first,
// whatever the order of the files. For example, zz-real with StartupWMClass=Viewer beats
// viewer.desktop, whose id equals the instance.
TEST_F(XDGApplicationsTest, AnEarlierRuleWinsOverALaterOneWhateverTheEntriesOrder) {
    const std::vector<HandlerCase> cases = {
        {"StartupWMClass before the id",
         {{"usr/applications/viewer.desktop", entry},
          {"usr/applications/zz-real.desktop", std::string(entry) + "StartupWMClass=Viewer\n"}},
         "zz-real"},
        {"the id before its last part",
         {{"usr/applications/a.b.viewer.desktop", entry},
          {"usr/applications/viewer.desktop", entry}},
         "viewer"},
        {"the id's last part before the Exec program",
         {{"usr/applications/aa.desktop", "[Desktop Entry]\nType=Application\nExec=viewer\n"},
          {"usr/applications/org.example.Viewer.desktop", entry}},
         "org.example.Viewer"},
        {"a hidden entry matches nothing",
         {{"usr/applications/viewer.desktop", std::string(entry) + "Hidden=true\n"}},
         std::nullopt},
        {"among equals, the user's entry first",
         {{"usr/applications/org.one.viewer.desktop", entry},
          {"data/applications/org.two.viewer.desktop", entry}},
         "org.two.viewer"},
    };
    // Same reset as the scheme table: an empty scratch folder and a new XDGApplications per case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch_.path());
        fs::create_directories(scratch_.path());
        for (const auto& [path, contents] : c.files)
            write(path, contents);
        platform::XDGApplications applications;
        // Every case asks for class "Viewer" with instance "viewer"; only the entries change.
        const auto found = applications.entryForWindow("Viewer", "viewer");
        // Only the id is compared; a missing entry becomes nullopt, matching cases where nothing
        // should match.
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected);
    }
}
