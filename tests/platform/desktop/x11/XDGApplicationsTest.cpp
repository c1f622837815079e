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
    void SetUp() override {
        for (const char* name : variables)
            if (const char* value = std::getenv(name)) saved_[name] = value;
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (scratch_ / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (scratch_ / "usr" + ":" + scratch_ / "opt").c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "Test:Other", 1);
    }
    void TearDown() override {
        for (const char* name : variables)
            if (const auto value = saved_.find(name); value != saved_.end())
                setenv(name, value->second.c_str(), 1);
            else
                unsetenv(name);
    }

    void write(const std::string& path, const std::string& contents) {
        fs::create_directories(fs::path(scratch_ / path).parent_path());
        scratch_.writeFile(path, contents);
    }
    // A desktop entry that handles the schemes (";"-separated MimeType value).
    void install(const std::string& path, const std::string& mimeTypes = "",
                 const std::string& more = "") {
        write(path, "[Desktop Entry]\nType=Application\nName=" + path +
                        "\nExec=true\nMimeType=" + mimeTypes + "\n" + more);
    }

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

constexpr const char* entry = "[Desktop Entry]\nType=Application\nExec=true\n";
constexpr const char* handler = "[Desktop Entry]\nType=Application\nExec=true\n"
                                "MimeType=text/plain;x-scheme-handler/helper;\n";

TEST_F(XDGApplicationsTest, TheHandlerOfASchemeIsFoundAsTheXDGOrderSays) {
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
        fs::remove_all(scratch_.path());
        fs::create_directories(scratch_.path());
        for (const auto& [path, contents] : c.files)
            write(path, contents);
        platform::XDGApplications applications;
        EXPECT_EQ(applications.defaultApplicationForType("x-scheme-handler/helper"), c.expected);
    }
}

TEST_F(XDGApplicationsTest, TheAnswersFollowTheFilesWhenTheyChange) {
    write("usr/applications/first.desktop", handler);
    platform::XDGApplications applications;
    const auto helper = [&] {
        return applications.defaultApplicationForType("x-scheme-handler/helper");
    };
    EXPECT_EQ(helper(), "first");

    // A user folder that didn't exist when the answers were read.
    install("data/applications/deeper/user.desktop", "x-scheme-handler/helper");
    EXPECT_EQ(helper(), "deeper-user");

    // The user's choice, in a new file, then edited in place (the same file written over).
    write("config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/helper=first.desktop\n");
    EXPECT_EQ(helper(), "first");
    write("config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/helper=deeper-user.desktop\n");
    EXPECT_EQ(helper(), "deeper-user");

    // An application uninstalled, and a desktop entry edited in place.
    fs::remove(scratch_ / "data/applications/deeper/user.desktop");
    EXPECT_EQ(helper(), "first");
    write("usr/applications/first.desktop", entry);
    fs::remove(scratch_ / "config/mimeapps.list");
    EXPECT_EQ(helper(), std::nullopt);

    // The entries the workspace names windows by follow too.
    install("usr/applications/late.desktop");
    const auto& entries = applications.desktopEntries();
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.id == "late"; }));
}

} // namespace
