/*
 * Tests that a FileOwner deletes the file at its URL once the last shared reference to it is
 * released, and that a file moved away before the release is kept, as is a new file written in its
 * place. Also tests that fileOwnerForTempCopyOfData writes the data to a UUID-named file in the
 * temporary folder, or returns null with a POSIX error. Deletion happens in the background, so the
 * tests wait for a path to vanish instead of checking at once.
 */
#include "foundation/files/FileOwner.h"

#include "foundation/files/FileManagerExtras.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UUID.h"
#include "tests/foundation/TemporaryFolderScope.h"
#include "tests/foundation/WaitUntilRemoved.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using platform::URL;

namespace {

TEST(FileOwner, DeletesItsFileWhenTheLastReferenceGoes) {
    ScratchFolder scratch;
    const std::string path = scratch.writeFile("owned.txt", "contents");
    auto owner = FileOwner::createWithFileURL(URL::fileURL(path));
    EXPECT_EQ(owner->ownedFileURL(), URL::fileURL(path));

    // A second reference keeps the owner alive: releasing the first must leave the file readable,
    // and only releasing this one starts the deletion.
    std::shared_ptr<FileOwner> other = owner;
    owner.reset();
    EXPECT_EQ(ScratchFolder::readFile(path), "contents");
    other.reset();
    EXPECT_TRUE(waitUntilRemoved(path));
}

TEST(FileOwner, FileTakenElsewhereIsLeftAlone) {
    LogCapture log;
    ScratchFolder scratch;
    const std::string path = scratch.writeFile("loaded.png", "first");
    auto owner = FileOwner::createWithFileURL(URL::fileURL(path));
    // After the move, the owner's URL names a path that no longer holds its file. The checks below
    // require that neither the new file at that path nor the moved file is deleted, and that no
    // failed-delete message is logged.
    fs::rename(path, scratch / "cached.png");
    owner.reset();
    // A new file at the old place belongs to someone else now.
    scratch.writeFile("loaded.png", "second");

    // Background deletes run in the order they were asked for closely enough that one asked
    // for later and seen done means an earlier one would have run too.
    const std::string later = scratch.writeFile("later.png", "");
    // Creating and releasing an owner at once queues a delete for `later`; waiting for it gives a
    // point after which the earlier owner's delete has had its chance to run.
    FileOwner::createWithFileURL(URL::fileURL(later)).reset();
    ASSERT_TRUE(waitUntilRemoved(later));

    EXPECT_EQ(ScratchFolder::readFile(path), "second");
    EXPECT_EQ(ScratchFolder::readFile(scratch / "cached.png"), "first");
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Can't delete"), std::string::npos) << line;
}

TEST(FileOwnerForTempCopyOfData, WritesATemporaryFileThatLivesWithItsOwner) {
    TemporaryFolderScope temporary;
    platform::ErrorInfo error;
    auto owner = fileOwnerForTempCopyOfData(platform::Data::fromString("\x89PNG"), "png", &error);
    ASSERT_NE(owner, nullptr);
    const URL url = owner->ownedFileURL();
    EXPECT_EQ(url.deletingLastPathComponent(), URL::fileURL(temporary.folder().path(), true));
    EXPECT_EQ(url.pathExtension(), "png");
    // A UUID in text form is 36 characters, so the file name must start with one, followed by the
    // extension.
    EXPECT_TRUE(platform::isUUIDString(url.lastPathComponent().substr(0, 36)));
    EXPECT_EQ(ScratchFolder::readFile(url.path()), "\x89PNG");

    owner.reset();
    EXPECT_TRUE(waitUntilRemoved(url.path()));
}

TEST(FileOwnerForTempCopyOfData, FailureGivesNoOwnerAndTheError) {
    TemporaryFolderScope temporary;
    // Pointing TMPDIR at a folder that doesn't exist makes the temporary file impossible to
    // create, which must surface as ENOENT in the POSIX domain.
    setenv("TMPDIR", (temporary.folder() / "missing").c_str(), 1);
    platform::ErrorInfo error;
    EXPECT_EQ(fileOwnerForTempCopyOfData(platform::Data::fromString("x"), "txt", &error), nullptr);
    EXPECT_EQ(error.domain, OV::POSIXErrorDomain);
    EXPECT_EQ(error.code, ENOENT);
    // A failed copy must leave nothing behind in the temporary folder.
    EXPECT_TRUE(fs::is_empty(temporary.folder().path()));
}

} // namespace
