/*
 * Tests OV::createFolderIfNeeded and OV::deleteFolder against a scratch folder. Creation makes
 * every missing level and leaves existing folders and links to folders untouched; when a file is
 * in the way it throws OV::Error with a message naming the path. Deletion ignores a missing path,
 * removes a whole tree and refuses a file or any symbolic link at the top. Links inside the tree
 * are removed without touching what they point to. Errors are checked through errorMessageOf,
 * which turns a thrown OV::Error into its message.
 */
#include "foundation/files/Folders.h"

#include "foundation/runtime/Error.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs `action` and answers the message of the OV::Error it throws ("" when none).
template <typename Action> std::string errorMessageOf(Action action) {
    try {
        action();
    } catch (const OV::Error& error) {
        // Every error these tests expect carries code 0, so a nonzero code also fails the test.
        EXPECT_EQ(error.code(), 0);
        return error.message();
    }
    // An empty answer means the action returned normally.
    return "";
}

TEST(CreateFolderIfNeeded, CreatesEveryMissingFolderOnTheWay) {
    ScratchFolder scratch;
    const std::string path = scratch / "a/b/c";
    OV::createFolderIfNeeded(path);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(CreateFolderIfNeeded, LeavesAnExistingFolderAndItsContentsAlone) {
    ScratchFolder scratch;
    fs::create_directory(scratch / "kept");
    scratch.writeFile("kept/file", "data");
    // A link to an existing folder must also count as an existing folder, and must stay a link.
    fs::create_directory_symlink(scratch / "kept", scratch / "link");

    OV::createFolderIfNeeded(scratch / "kept");
    OV::createFolderIfNeeded(scratch / "link");

    EXPECT_EQ(ScratchFolder::readFile(scratch / "kept/file"), "data");
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
}

TEST(CreateFolderIfNeeded, ReportsWhatStandsInTheWay) {
    ScratchFolder scratch;
    const std::string file = scratch.writeFile("file", "data");
    // The two cases give two messages. When the path itself is a file, the wording is fixed; when
    // the path goes through a file, the message carries the system's reason, here the text for
    // ENOTDIR.
    EXPECT_EQ(errorMessageOf([&] { OV::createFolderIfNeeded(file); }),
              "Can't create folder '" + file + "' -- a file already exists there");
    EXPECT_EQ(errorMessageOf([&] { OV::createFolderIfNeeded(file + "/sub"); }),
              "Can't create folder '" + file + "/sub': Not a directory");
    EXPECT_EQ(ScratchFolder::readFile(file), "data");
}

TEST(DeleteFolder, MissingPathIsNoError) {
    ScratchFolder scratch;
    EXPECT_EQ(errorMessageOf([&] { OV::deleteFolder(scratch / "missing"); }), "");
}

TEST(DeleteFolder, RemovesTheWholeTree) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "tree/a/b");
    scratch.writeFile("tree/top", "1");
    scratch.writeFile("tree/a/b/deep", "2");

    OV::deleteFolder(scratch / "tree");

    EXPECT_FALSE(fs::exists(scratch / "tree"));
}

TEST(DeleteFolder, RefusesFilesAndSymbolicLinksAndKeepsThem) {
    ScratchFolder scratch;
    fs::create_directory(scratch / "elsewhere");
    scratch.writeFile("elsewhere/precious", "keep");
    const std::string file = scratch.writeFile("file", "data");
    const std::string folderLink = scratch / "folderLink";
    fs::create_directory_symlink(scratch / "elsewhere", folderLink);
    const std::string danglingLink = scratch / "danglingLink";
    fs::create_symlink(scratch / "missing", danglingLink);

    // A regular file, a link to a folder and a link to nothing all count as files here;
    // symlink_status checks that the link itself, not its target, still exists.
    for (const std::string& path : {file, folderLink, danglingLink}) {
        EXPECT_EQ(errorMessageOf([&] { OV::deleteFolder(path); }),
                  "Can't delete folder '" + path + "' -- it is a file");
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    }
    EXPECT_EQ(ScratchFolder::readFile(scratch / "elsewhere/precious"), "keep");
}

TEST(DeleteFolder, RemovesLinksInsideTheTreeWithoutFollowingThem) {
    ScratchFolder scratch;
    fs::create_directory(scratch / "elsewhere");
    scratch.writeFile("elsewhere/precious", "keep");
    fs::create_directory(scratch / "tree");
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "tree/link");

    // The link inside the tree is removed as a link, so the folder it points to keeps its file.
    OV::deleteFolder(scratch / "tree");

    EXPECT_FALSE(fs::exists(scratch / "tree"));
    EXPECT_EQ(ScratchFolder::readFile(scratch / "elsewhere/precious"), "keep");
}

} // namespace
