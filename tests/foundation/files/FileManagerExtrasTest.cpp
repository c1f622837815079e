/*
 * Tests the file helpers in OV: moving and copying items between file URLs, copying the items
 * whose names hold a substring, summing byte sizes, choosing and cleansing item names, making
 * folders and temporary files, and deleting in the background. Failures arrive as ErrorInfo
 * values, with errno codes in the POSIX domain for file-system trouble and URL-domain codes for
 * unusable URLs, so most checks compare domain and code rather than text. Tests that touch the
 * disk work inside their own ScratchFolder or TemporaryFolderScope, and background deletion is
 * awaited through a Signal with a deadline.
 */
#include "foundation/files/FileManagerExtras.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/UUID.h"
#include "tests/foundation/TemporaryFolderScope.h"
#include "tests/platform/base/Signal.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::ErrorInfo;
using platform::URL;

namespace {

// Uses the one-argument form of URL::fileURL; where a test needs a folder URL it calls
// URL::fileURL(path, true) directly.
URL fileURL(const std::string& path) {
    return URL::fileURL(path);
}

// ---- transferItemFromURL

enum class Item { none, file, folder };

// Puts a file ("<text>") or a folder holding "a/b.txt" ("<text>") at `path`.
void makeItem(const ScratchFolder& scratch, const std::string& name, Item item,
              const std::string& text) {
    // Item::none writes nothing, so that name stays absent; the folder form puts the text two
    // levels down, so a transfer has to carry the whole tree for itemText to find it again.
    if (item == Item::file) scratch.writeFile(name, text);
    if (item == Item::folder) {
        fs::create_directories(scratch / (name + "/a"));
        scratch.writeFile(name + "/a/b.txt", text);
    }
}

// The text an item made by makeItem holds, or "" when nothing is there.
std::string itemText(const ScratchFolder& scratch, const std::string& name) {
    const std::string path = scratch / name;
    // A folder is read through its a/b.txt, so a moved folder and a moved file compare by the same
    // text; a missing item gives "", which the table cases take to mean absent.
    if (fs::is_directory(path)) return ScratchFolder::readFile(path + "/a/b.txt");
    return fs::exists(path) ? ScratchFolder::readFile(path) : "";
}

// Each row sets the three flags and the errno expected. For example, "move folder over file" with
// overwrite true must replace the old file with the folder, so itemText then reads dst/a/b.txt and
// gets "source".
TEST(TransferItemFromURL, CopiesAndMovesAsTold) {
    struct Case {
        std::string name;
        Item source;
        Item destination;
        std::string destinationName;
        bool asCopy, createFolders, overwrite;
        int expectedErrno; // 0: success
    };
    const std::vector<Case> cases = {
        {"copy file", Item::file, Item::none, "dst", true, false, false, 0},
        {"move file", Item::file, Item::none, "dst", false, false, false, 0},
        {"copy folder", Item::folder, Item::none, "dst", true, false, false, 0},
        {"move folder", Item::folder, Item::none, "dst", false, false, false, 0},
        {"copy onto file", Item::file, Item::file, "dst", true, false, false, EEXIST},
        {"move onto file", Item::file, Item::file, "dst", false, false, false, EEXIST},
        {"move onto folder", Item::file, Item::folder, "dst", false, false, false, EEXIST},
        {"copy folder onto folder", Item::folder, Item::folder, "dst", true, false, false, EEXIST},
        {"copy over file", Item::file, Item::file, "dst", true, false, true, 0},
        {"move over folder", Item::file, Item::folder, "dst", false, false, true, 0},
        {"move folder over file", Item::folder, Item::file, "dst", false, false, true, 0},
        {"missing parent", Item::file, Item::none, "x/y/dst", true, false, false, ENOENT},
        {"parent made", Item::file, Item::none, "x/y/dst", false, true, false, 0},
        {"missing source", Item::none, Item::none, "dst", true, true, true, ENOENT},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh folder per case keeps one case's leftovers from becoming the next case's
        // destination.
        ScratchFolder scratch;
        makeItem(scratch, "src", test.source, "source");
        // For the "x/y/dst" rows nothing is made, so x/y exists only if createFolders builds it.
        makeItem(scratch, test.destinationName, test.destination, "old");

        ErrorInfo error;
        const bool moved = OV::transferItemFromURL(
            fileURL(scratch / "src"), fileURL(scratch / test.destinationName), test.asCopy,
            test.createFolders, test.overwrite, &error);

        if (test.expectedErrno == 0) {
            EXPECT_TRUE(moved) << error.logText();
            EXPECT_EQ(itemText(scratch, test.destinationName), "source");
            // The source survives exactly when asCopy is set; a move has to remove it.
            EXPECT_EQ(fs::exists(scratch / "src"), test.asCopy);
        } else {
            EXPECT_FALSE(moved);
            EXPECT_EQ(error.domain, OV::POSIXErrorDomain);
            EXPECT_EQ(error.code, test.expectedErrno) << error.description;
            // On any failure both items must be as they were, so a failed transfer may not leave
            // half a move behind.
            EXPECT_FALSE(error.description.empty());
            // Both items stay as they were.
            EXPECT_EQ(itemText(scratch, "src"), test.source == Item::none ? "" : "source");
            EXPECT_EQ(itemText(scratch, test.destinationName),
                      test.destination == Item::none ? "" : "old");
        }
    }
}

// A nullopt source and an https URL on either side are each refused with URL-domain errors.
TEST(TransferItemFromURL, MissingOrForeignURLsFailWithURLErrors) {
    ScratchFolder scratch;
    const std::string file = scratch.writeFile("file", "x");
    ErrorInfo error;
    EXPECT_FALSE(
        OV::transferItemFromURL(std::nullopt, fileURL(scratch / "dst"), true, true, true, &error));
    EXPECT_EQ(error.domain, OV::URLErrorDomain);
    EXPECT_EQ(error.code, -1000);
    EXPECT_EQ(error.description, "Source URL is nil");

    const URL web = *URL::parse("https://example.com/file");
    const std::vector<std::pair<URL, URL>> foreign = {{web, fileURL(scratch / "dst")},
                                                      {fileURL(file), web}};
    for (const auto& [from, to] : foreign) {
        // Resetting keeps a field left from the previous call from satisfying this round's checks.
        error = {};
        EXPECT_FALSE(OV::transferItemFromURL(from, to, false, true, true, &error));
        EXPECT_EQ(error.domain, OV::URLErrorDomain);
        EXPECT_EQ(error.code, OV::unsupportedURLCode);
    }
    // The second pair asked for a move of this file, so after the refusal it must still hold its
    // text.
    EXPECT_EQ(ScratchFolder::readFile(file), "x");
}

// Overwriting must not destroy the very item that was to be moved.
TEST(TransferItemFromURL, OverwriteNeverRemovesTheSource) {
    // Each destination is the source itself or a folder that contains it, the last spelled with
    // "..", and with overwrite on, both copy and move must refuse with EINVAL rather than delete
    // the source while clearing the way.
    ScratchFolder scratch;
    fs::create_directories(scratch / "outer/inner");
    const std::string source = scratch.writeFile("outer/inner/file", "keep");
    for (const std::string& destination :
         {source, scratch / "outer/inner", scratch / "outer", scratch / "outer/../outer"}) {
        SCOPED_TRACE(destination);
        for (bool asCopy : {true, false}) {
            ErrorInfo error;
            EXPECT_FALSE(OV::transferItemFromURL(fileURL(source), fileURL(destination), asCopy,
                                                 false, true, &error));
            EXPECT_EQ(error.code, EINVAL);
            EXPECT_EQ(ScratchFolder::readFile(source), "keep");
        }
    }
}

// Copying a symbolic link yields a link with the same target, not a copy of the 4 bytes it points
// to.
TEST(TransferItemFromURL, LinksTravelAsLinks) {
    ScratchFolder scratch;
    const std::string target = scratch.writeFile("target", "data");
    fs::create_symlink(target, scratch / "link");
    ASSERT_TRUE(OV::transferItemFromURL(fileURL(scratch / "link"), fileURL(scratch / "copy"), true,
                                        false, false, nullptr));
    EXPECT_TRUE(fs::is_symlink(scratch / "copy"));
    EXPECT_EQ(fs::read_symlink(scratch / "copy"), target);

    // Overwriting a link to a folder removes the link, not the folder's contents.
    fs::create_directory(scratch / "kept");
    scratch.writeFile("kept/file", "kept");
    fs::create_directory_symlink(scratch / "kept", scratch / "folderLink");
    // Overwriting folderLink has to replace the link itself with a copy of target; kept/file still
    // reading "kept" shows the removal did not go through the link.
    ASSERT_TRUE(OV::transferItemFromURL(fileURL(target), fileURL(scratch / "folderLink"), true,
                                        false, true, nullptr));
    EXPECT_EQ(ScratchFolder::readFile(scratch / "folderLink"), "data");
    EXPECT_EQ(ScratchFolder::readFile(scratch / "kept/file"), "kept");
}

// ---- copyItemsNamedWithSubstring

std::set<std::string> namesIn(const std::string& folder) {
    // Lists only the direct entries, so a copied folder appears once under its own name.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Three names hold "Pasteboard.storedata", including the -assets folder, which is copied with its
// contents; Other.db is left out, nullopt means success, and the source keeps all 4 entries, since
// it is a copy, not a move.
TEST(CopyItemsNamedWithSubstring, CopiesTheMatchingItemsOnly) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "from/Pasteboard.storedata-assets");
    fs::create_directories(scratch / "to");
    scratch.writeFile("from/Pasteboard.storedata", "store");
    scratch.writeFile("from/Pasteboard.storedata-wal", "wal");
    scratch.writeFile("from/Pasteboard.storedata-assets/1", "asset");
    scratch.writeFile("from/Other.db", "other");

    EXPECT_EQ(OV::copyItemsNamedWithSubstring("Pasteboard.storedata", fileURL(scratch / "from"),
                                              fileURL(scratch / "to")),
              std::nullopt);
    EXPECT_EQ(namesIn(scratch / "to"),
              (std::set<std::string>{"Pasteboard.storedata", "Pasteboard.storedata-wal",
                                     "Pasteboard.storedata-assets"}));
    EXPECT_EQ(ScratchFolder::readFile(scratch / "to/Pasteboard.storedata-assets/1"), "asset");
    EXPECT_EQ(namesIn(scratch / "from").size(), 4u);
}

TEST(CopyItemsNamedWithSubstring, StopsAtTheFirstError) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "from");
    fs::create_directories(scratch / "to");
    for (const char* name : {"log.1", "log.2", "log.3"})
        scratch.writeFile(std::string("from/") + name, name);
    scratch.writeFile("to/log.2", "already there");

    const std::optional<ErrorInfo> error =
        OV::copyItemsNamedWithSubstring("log", fileURL(scratch / "from"), fileURL(scratch / "to"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, EEXIST);
    EXPECT_EQ(namesIn(scratch / "to"), (std::set<std::string>{"log.1", "log.2"}));
    EXPECT_EQ(ScratchFolder::readFile(scratch / "to/log.2"), "already there");

    // A source folder that cannot be listed is reported as ENOENT.
    const std::optional<ErrorInfo> listing = OV::copyItemsNamedWithSubstring(
        "log", fileURL(scratch / "missing"), fileURL(scratch / "to"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->code, ENOENT);
}

// ---- byte sizes

TEST(ComputeByteSize, SumsFilesAtAnyDepthWithoutFollowingLinks) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "folder/sub/empty");
    scratch.writeFile("folder/three", "abc");
    scratch.writeFile("folder/sub/four", "abcd");
    fs::create_directories(scratch / "elsewhere");
    scratch.writeFile("elsewhere/big", std::string(10000, 'x'));
    const std::string linkTarget = scratch / "elsewhere";
    fs::create_directory_symlink(linkTarget, scratch / "folder/link");
    // The link counts with its own size, which on Linux is the length of its target path, not the
    // 10000 bytes behind it; folders add nothing. With a 20-character target path, expected is 3 +
    // 4 + 20 = 27.
    const std::uint64_t expected = 3 + 4 + linkTarget.size();

    ErrorInfo error;
    EXPECT_EQ(OV::computeByteSizeOfDirectoryAtURL(fileURL(scratch / "folder"), &error), expected);
    EXPECT_EQ(OV::computeByteSizeOfItemAtURL(fileURL(scratch / "folder"), &error), expected);
    EXPECT_EQ(OV::computeByteSizeOfItemAtURL(fileURL(scratch / "folder/three"), &error), 3u);
    EXPECT_EQ(OV::computeByteSizeOfFileAtURL(fileURL(scratch / "folder/sub/four"), &error), 4u);
}

TEST(ComputeByteSize, UnreadableItemsGiveTheError) {
    ScratchFolder scratch;
    // The three functions share one signature, so they run as a list, and each must report ENOENT
    // for a missing path.
    for (auto compute : {OV::computeByteSizeOfFileAtURL, OV::computeByteSizeOfDirectoryAtURL,
                         OV::computeByteSizeOfItemAtURL}) {
        ErrorInfo error;
        EXPECT_EQ(compute(fileURL(scratch / "missing"), &error), std::nullopt);
        EXPECT_EQ(error.domain, OV::POSIXErrorDomain);
        EXPECT_EQ(error.code, ENOENT);
    }
}

// ---- names

TEST(NewItemNameBasedOn, CountsCopiesOnFromTheGivenName) {
    struct Case {
        std::vector<std::string> taken;
        std::string name;
        std::string expected;
    };
    // Names gain " copy" before the last extension, then " copy N" counting up from 2. A suffix
    // that is not a usable count (copyedit, 0, 7x, the largest 32-bit int, a 20-digit number)
    // stays part of the name and gets " copy" added; "copy  7" with two spaces is read as 7 and
    // gives "copy 8". With "Report copy 2.txt" and "Report copy 3.txt" taken, asking from copy 2
    // skips 3 and answers copy 4.
    const std::vector<Case> cases = {
        {{}, "Report.txt", "Report.txt"},
        {{"Report.txt"}, "Report.txt", "Report copy.txt"},
        {{"Report.txt", "Report copy.txt"}, "Report.txt", "Report copy 2.txt"},
        {{"Report copy.txt"}, "Report copy.txt", "Report copy 2.txt"},
        {{"Report copy 2.txt"}, "Report copy 2.txt", "Report copy 3.txt"},
        {{"Report copy 2.txt", "Report copy 3.txt"}, "Report copy 2.txt", "Report copy 4.txt"},
        {{"Folder"}, "Folder", "Folder copy"},
        {{"Shot copy  7.png"}, "Shot copy  7.png", "Shot copy 8.png"},
        {{"Notes copyedit.txt"}, "Notes copyedit.txt", "Notes copyedit copy.txt"},
        {{"Shot copy 0.png"}, "Shot copy 0.png", "Shot copy 0 copy.png"},
        {{"Shot copy 7x.png"}, "Shot copy 7x.png", "Shot copy 7x copy.png"},
        {{"Shot copy 2147483647"}, "Shot copy 2147483647", "Shot copy 2147483647 copy"},
        {{"Shot copy 99999999999999999999"},
         "Shot copy 99999999999999999999",
         "Shot copy 99999999999999999999 copy"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar copy.gz"},
        {{".profile"}, ".profile", ".profile copy"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder scratch;
        for (const std::string& name : test.taken)
            scratch.writeFile(name, "");
        // The scratch folder is passed as a folder URL, and only the names in taken exist in it.
        EXPECT_EQ(OV::newItemNameBasedOn(test.name, URL::fileURL(scratch.path(), true)),
                  test.expected);
    }
}

// The link points at nothing, so the check for a taken name must not follow links, or "Link" would
// look free.
TEST(NewItemNameBasedOn, DanglingLinkCountsAsTaken) {
    ScratchFolder scratch;
    fs::create_symlink(scratch / "nowhere", scratch / "Link");
    EXPECT_EQ(OV::newItemNameBasedOn("Link", URL::fileURL(scratch.path(), true)), "Link copy");
}

TEST(CleanseFileOrFolderName, ColonsBecomeDashesThenSlashesColons) {
    // Colons become dashes before slashes become colons: "a:b/c" gives "a-b:c", whereas the other
    // order would turn the new colon into a dash as well.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a:b/c", "a-b:c"}, {"::", "--"}, {"//", "::"}, {"plain", "plain"}, {"", ""}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(OV::cleanseFileOrFolderName(name), expected) << name;
}

// ---- folders and temporary files

TEST(CreateFolderIfNone, MakesTheFolderOrLogsWhy) {
    LogCapture log;
    ScratchFolder scratch;
    // Missing parents a and b are made too; the repeated call on an existing folder succeeds
    // without a log line.
    EXPECT_TRUE(OV::createFolderIfNone(URL::fileURL(scratch / "a/b/c", true)));
    EXPECT_TRUE(fs::is_directory(scratch / "a/b/c"));
    EXPECT_TRUE(OV::createFolderIfNone(URL::fileURL(scratch / "a/b/c", true)));
    EXPECT_TRUE(log.lines().empty());

    const std::string file = scratch.writeFile("file", "");
    // A file in the way makes the call fail and log exactly one line naming the path.
    EXPECT_FALSE(OV::createFolderIfNone(URL::fileURL(file, true)));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Can't create folder '" + file + "' -- a file already exists there");
}

// Two calls give different URLs, each a UUID directly inside the temporary folder, and nothing is
// created at the URL.
TEST(UniqueItemURLInTemporaryDirectory, NamesANewUUIDInTheTemporaryFolder) {
    TemporaryFolderScope temporary;
    const URL first = OV::uniqueItemURLInTemporaryDirectory();
    const URL second = OV::uniqueItemURLInTemporaryDirectory();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.deletingLastPathComponent(), URL::fileURL(temporary.folder().path(), true));
    EXPECT_TRUE(platform::isUUIDString(first.lastPathComponent()));
    EXPECT_FALSE(fs::exists(first.path()));
}

TEST(WriteToTempURLWithExtension, WritesTheWholeDataUnderANewName) {
    TemporaryFolderScope temporary;
    // 100000 bytes of one value, so a short or partial write shows as a mismatch when the file is
    // read back.
    const platform::Data data(std::vector<std::uint8_t>(100000, 0x5a));
    ErrorInfo error;
    const std::optional<URL> withExtension = OV::writeToTempURLWithExtension(data, "tiff", &error);
    const std::optional<URL> without = OV::writeToTempURLWithExtension(data, "", &error);
    ASSERT_TRUE(withExtension && without) << error.logText();
    EXPECT_EQ(withExtension->pathExtension(), "tiff");
    EXPECT_TRUE(platform::isUUIDString(without->lastPathComponent()));
    for (const URL& url : {*withExtension, *without})
        EXPECT_EQ(ScratchFolder::readFile(url.path()), std::string(data.view()));
    // Nothing else was left behind.
    EXPECT_EQ(namesIn(temporary.folder().path()).size(), 2u);
}

// ---- background deletion

// Deletes in the background and waits (with a deadline) for the completion's error.
std::optional<ErrorInfo> deleteAndWait(const URL& url) {
    // The completion is only recorded inside signal.update, and waitFor watches done, failing the
    // test if the deadline passes first.
    platform::testsupport::Signal signal;
    bool done = false;
    std::optional<ErrorInfo> result;
    OV::deleteItemAtURLInBackground(url, [&](const std::optional<ErrorInfo>& error) {
        signal.update([&] {
            result = error;
            done = true;
        });
    });
    EXPECT_TRUE(signal.waitFor([&] { return done; }));
    return result;
}

// Both the single file and the nested tree must go, leaving the scratch folder empty and nothing
// logged.
TEST(DeleteItemAtURLInBackground, RemovesFilesAndWholeFolders) {
    LogCapture log;
    ScratchFolder scratch;
    fs::create_directories(scratch / "tree/sub");
    scratch.writeFile("tree/sub/file", "x");
    const std::string file = scratch.writeFile("file", "x");
    EXPECT_EQ(deleteAndWait(fileURL(file)), std::nullopt);
    EXPECT_EQ(deleteAndWait(URL::fileURL(scratch / "tree", true)), std::nullopt);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    EXPECT_TRUE(log.lines().empty());
}

// A missing item comes back as ENOENT and is logged once, quoting the URL's absolute string and
// the error's log text.
TEST(DeleteItemAtURLInBackground, MissingItemIsReportedAndLogged) {
    LogCapture log;
    ScratchFolder scratch;
    const URL missing = fileURL(scratch / "missing");
    const std::optional<ErrorInfo> error = deleteAndWait(missing);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ENOENT);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "Can't delete '" + missing.absoluteString() + "': " + error->logText());
}

} // namespace
