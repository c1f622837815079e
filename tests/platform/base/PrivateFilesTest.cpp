// The program's folders and files are the user's only, whatever the umask, and what an older
// run left open is closed at start with one log line.
#include "platform/base/PrivateFiles.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

// Keeps only permission and special bits (07777), dropping the file-type bits so a folder compares
// equal to 0700; lstat reports on a link itself, not its target.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Runs the test under the usual umask, which would make files readable by everyone.
class PrivateFilesTest : public testing::Test {
protected:
    // Under umask 022 new folders would get 0755 and files 0644, so the 0700 and 0600 checks pass
    // only if the functions set the modes themselves.
    void SetUp() override { previous_ = ::umask(022); }
    void TearDown() override { ::umask(previous_); }
    ScratchFolder root;

private:
    mode_t previous_ = 0;
};

TEST_F(PrivateFilesTest, FoldersAndFilesAreMadeTheUsersOnly) {
    // Missing parents are created as well, and each one, not only the last, must come out 0700.
    ASSERT_TRUE(makePrivateFolder(root / "a/b/c"));
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(modeOf(root / folder), 0700u) << folder;

    // An existing folder that others may read is closed; a file in the way is no folder.
    std::filesystem::create_directories(root / "open");
    ::chmod((root / "open").c_str(), 0755);
    // An existing folder is accepted and its mode narrowed to 0700.
    EXPECT_TRUE(makePrivateFolder(root / "open"));
    EXPECT_EQ(modeOf(root / "open"), 0700u);
    root.writeFile("file", "x");
    // A regular file at the path fails, and so does a path that would need that file as a parent
    // folder.
    EXPECT_FALSE(makePrivateFolder(root / "file"));
    EXPECT_FALSE(makePrivateFolder(root / "file/below"));

    // A new file gets 0600 despite the 022 umask.
    ASSERT_TRUE(createPrivateFile(root / "a/new"));
    EXPECT_EQ(modeOf(root / "a/new"), 0600u);
    ::chmod((root / "a/new").c_str(), 0640);
    EXPECT_TRUE(createPrivateFile(root / "a/new")) << "an existing file is fine";
    EXPECT_EQ(modeOf(root / "a/new"), 0640u) << "and left as it is";
}

TEST_F(PrivateFilesTest, ATreeLeftOpenIsClosedWithoutFollowingLinks) {
    std::filesystem::create_directories(root / "tree/sub");
    root.writeFile("tree/sub/store", "s");
    root.writeFile("tree/tool", "t");
    root.writeFile("outside", "o");
    ::chmod((root / "tree").c_str(), 0755);
    ::chmod((root / "tree/sub").c_str(), 0775);
    ::chmod((root / "tree/sub/store").c_str(), 0644);
    ::chmod((root / "tree/tool").c_str(), 0755);
    ::chmod((root / "outside").c_str(), 0644);
    std::filesystem::create_symlink(root / "outside", root / "tree/link");

    // The count is the entries whose mode changed: tree, sub, store and tool make 4, while the
    // link is neither counted nor followed.
    EXPECT_EQ(makeFolderTreePrivate(root / "tree"), 4u);
    EXPECT_EQ(modeOf(root / "tree"), 0700u);
    EXPECT_EQ(modeOf(root / "tree/sub"), 0700u);
    // Only group and other bits are cleared, so 0644 becomes 0600 and an executable 0755 becomes
    // 0700.
    EXPECT_EQ(modeOf(root / "tree/sub/store"), 0600u);
    EXPECT_EQ(modeOf(root / "tree/tool"), 0700u) << "the owner keeps what was his";
    EXPECT_EQ(modeOf(root / "outside"), 0644u) << "a link is not followed";
    // A second pass over the closed tree changes nothing and counts 0.
    EXPECT_EQ(makeFolderTreePrivate(root / "tree"), 0u);
}

TEST_F(PrivateFilesTest, TheProgramFoldersAreClosedAtStartWithOneLogLine) {
    LogCapture log;
    std::vector<std::string> folders;
    for (UserFolder kind :
         {UserFolder::data, UserFolder::cache, UserFolder::config, UserFolder::state}) {
        // programFolder names the program's own folder inside the user folder of that kind, as the
        // XDG test below shows; these are created for real under the test's environment.
        auto folder = programFolder(kind);
        ASSERT_TRUE(folder);
        std::filesystem::create_directories(*folder);
        ::chmod(folder->c_str(), 0755);
        folders.push_back(*folder);
    }
    std::ofstream(folders[0] + "/Pasteboard.storedata") << "s";
    ::chmod((folders[0] + "/Pasteboard.storedata").c_str(), 0644);

    makeProgramFoldersPrivate();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Four folders and the one stored file were opened above, so five changes are reported in a
    // single line.
    EXPECT_NE(lines[0].find("5 files and folders"), std::string::npos) << lines[0];
    for (const auto& folder : folders)
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(folders[0] + "/Pasteboard.storedata"), 0600u);

    // Everything is 0700 or 0600 by now, so the second call finds nothing to close and logs
    // nothing.
    makeProgramFoldersPrivate();
    EXPECT_EQ(log.lines().size(), 1u) << "nothing more to say";
}

TEST_F(PrivateFilesTest, UserFoldersFollowTheXDGRules) {
    struct Case {
        UserFolder kind;
        const char* variable;
        const char* underHome;
    };
    const Case cases[] = {{UserFolder::data, "XDG_DATA_HOME", "/.local/share"},
                          {UserFolder::cache, "XDG_CACHE_HOME", "/.cache"},
                          {UserFolder::config, "XDG_CONFIG_HOME", "/.config"},
                          {UserFolder::state, "XDG_STATE_HOME", "/.local/state"}};
    const std::string home = std::getenv("HOME");
    for (const Case& c : cases) {
        const char* was = std::getenv(c.variable);
        const std::string saved = was ? was : "";
        ::setenv(c.variable, "/set/here", 1);
        // An absolute value is taken as given, with the program's folder name appended.
        EXPECT_EQ(programFolder(c.kind), std::optional<std::string>("/set/here/Tovrelle"));
        ::setenv(c.variable, "relative", 1);
        // A relative value is ignored, and userFolder falls back to the default under HOME;
        // userFolder gives the base folder without the program's name.
        EXPECT_EQ(userFolder(c.kind), std::optional<std::string>(home + c.underHome)) << c.variable;
        // Each variable is put back as it was, unset if it had no value before.
        if (was)
            ::setenv(c.variable, saved.c_str(), 1);
        else
            ::unsetenv(c.variable);
    }
}

TEST_F(PrivateFilesTest, AnAsideNameIsNeverOneInUse) {
    const std::string first = asideFileName(root / "store", "damaged");
    // rfind from position 0 matches only a prefix at the very start.
    EXPECT_EQ(first.rfind(root / "store.damaged-", 0), 0u) << first;
    EXPECT_EQ(first.size(), (root / "store.damaged-").size() + 15) << "YYYYMMDD-HHMMSS";
    std::ofstream(first) << "taken";
    // If the clock has not moved on, the timestamped name would be the taken one again, so the
    // function must choose another that doesn't exist.
    const std::string second = asideFileName(root / "store", "damaged");
    EXPECT_NE(second, first);
    EXPECT_FALSE(std::filesystem::exists(second));
}

} // namespace
} // namespace platform
