/*
 * Tests OV::unzipFile on archives built with ZipMaker in a scratch folder. A successful unzip must
 * replace the whole destination folder, or a file in its place, with exactly the archive's
 * contents. It must also normalise entry paths, keep execute bits but drop set-ID bits, and leave
 * link entries out. Unsafe names, entry and size limits, damaged or missing archives, and an entry
 * that inflates past its declared size must each fail with the matching ZipArchiveErrorDomain
 * code. Every file in the scratch folder must then stay as it was, which treeAt snapshots compare
 * before and after.
 */
#include "foundation/files/ZipArchive.h"

#include "foundation/files/FileManagerExtras.h"
#include "platform/base/ErrorInfo.h"
#include "tests/foundation/ZipMaker.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Everything below `root`: files with their contents, folders as "<folder>", links as
// "<link>" (never followed).
Tree treeAt(const std::string& root) {
    Tree tree;
    std::error_code code;
    // Iteration stops quietly at the first error, so an unreadable or missing root gives an empty
    // or partial tree rather than an exception.
    for (fs::recursive_directory_iterator it(root, code), end; !code && it != end;
         it.increment(code)) {
        const std::string name = fs::relative(it->path(), root).string();
        // The link test comes first because is_directory follows links, so a link to a folder
        // would otherwise be listed as a folder.
        if (it->is_symlink())
            tree[name] = "<link>";
        else if (it->is_directory())
            tree[name] = "<folder>";
        else
            tree[name] = ScratchFolder::readFile(it->path());
    }
    return tree;
}

// Writes the archive into the scratch folder and answers its path.
std::string writeArchive(const ScratchFolder& folder, const std::string& name,
                         const ZipMaker& zip) {
    const std::string path = folder / name;
    EXPECT_TRUE(zip.write(path));
    return path;
}

TEST(ZipArchive, UnpacksNestedFoldersAndReplacesTheWholeDestination) {
    ScratchFolder folder;
    ZipMaker zip;
    // The entry "./a//d.txt" must land at a/d.txt, and mode 04755 on "tool" sets the set-user-ID
    // bit along with rwxr-xr-x.
    zip.file("top.txt", "top")
        .file("a/b/c.txt", "deep")
        .folder("empty/")
        .file("./a//d.txt", "dotted")
        .file("tool", "#!/bin/sh\n")
        .mode(04755);
    const std::string archive = writeArchive(folder, "in.zip", zip);
    const Tree unpacked = {
        {"top.txt", "top"},      {"a", "<folder>"},     {"a/b", "<folder>"},
        {"a/b/c.txt", "deep"},   {"a/d.txt", "dotted"}, {"empty", "<folder>"},
        {"tool", "#!/bin/sh\n"},
    };

    const std::string destination = folder / "parent/Folder";
    platform::ErrorInfo error;
    ASSERT_TRUE(OV::unzipFile(archive, destination, &error)) << error.logText();
    EXPECT_EQ(treeAt(destination), unpacked);
    struct stat info;
    ASSERT_EQ(stat((destination + "/tool").c_str(), &info), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "execute bits kept, set-ID bits dropped";

    // A second unzip replaces the folder: files of the old one that the archive lacks go.
    fs::remove(destination + "/top.txt");
    // A removed file, a stale extra file and a changed file must all come out exactly as the
    // archive has them; the trailing slash below must name the same destination.
    folder.writeFile("parent/Folder/a/stale.txt", "stale");
    folder.writeFile("parent/Folder/a/b/c.txt", "old");
    ASSERT_TRUE(OV::unzipFile(archive, destination + "/", &error)) << error.logText();
    EXPECT_EQ(treeAt(destination), unpacked);
    // parent holds only Folder itself plus Folder's contents, hence one entry more than the
    // unpacked tree: no temporary or backup folder may remain beside it.
    EXPECT_EQ(treeAt(folder / "parent").size(), unpacked.size() + 1) << "nothing left beside it";

    // A file in the destination's place is replaced too.
    fs::remove_all(destination);
    // The destination path is now a regular file, which the unzip must replace with the folder.
    folder.writeFile("parent/Folder", "a file");
    ASSERT_TRUE(OV::unzipFile(archive, destination, &error)) << error.logText();
    EXPECT_EQ(treeAt(destination), unpacked);
}

TEST(ZipArchive, RefusedOrBrokenArchivesChangeNothing) {
    ScratchFolder folder;
    const std::string outside = folder / "escaped.txt";
    struct Case {
        const char* what;
        ZipMaker zip;
        std::string domain;
        std::int64_t code;
        // Cases that don't set limits use a default-constructed UnzipLimits.
        OV::UnzipLimits limits = {};
    } cases[] = {
        {"zip-slip", ZipMaker().file("ok.txt", "ok").file("../escaped.txt", "x"),
         OV::ZipArchiveErrorDomain, OV::unsafeZipEntryNameCode},
        {"zip-slip deeper", ZipMaker().file("ok.txt", "ok").file("a/../../escaped.txt", "x"),
         OV::ZipArchiveErrorDomain, OV::unsafeZipEntryNameCode},
        {"folder slip", ZipMaker().folder("../escaped/"), OV::ZipArchiveErrorDomain,
         OV::unsafeZipEntryNameCode},
        {"absolute", ZipMaker().file("ok.txt", "ok").file(outside, "x"), OV::ZipArchiveErrorDomain,
         OV::unsafeZipEntryNameCode},
        {"too many entries",
         ZipMaker().file("1", "").file("2", "").file("3", ""),
         OV::ZipArchiveErrorDomain,
         OV::tooManyZipEntriesCode,
         {.maxEntries = 2}},
        {"too large",
         ZipMaker().file("1", "12345").file("2", "123456"),
         OV::ZipArchiveErrorDomain,
         OV::zipArchiveTooLargeCode,
         {.maxTotalBytes = 10}},
    };
    // Each limit case is one over its limit: three entries against maxEntries 2, and 5 + 6 = 11
    // bytes against maxTotalBytes 10. The slip cases put a legal entry first, so ok.txt must not
    // appear in dest either.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = writeArchive(folder, "in.zip", c.zip);
        fs::remove_all(folder / "dest");
        fs::create_directories(folder / "dest");
        folder.writeFile("dest/keep.txt", "keep");
        // The snapshot covers the whole scratch folder, not just dest, so a file written outside
        // the destination (escaped.txt) also shows up as a difference.
        const Tree before = treeAt(folder.path());

        platform::ErrorInfo error;
        EXPECT_FALSE(OV::unzipFile(archive, folder / "dest", &error, c.limits));
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_EQ(error.code, c.code) << error.logText();
        EXPECT_EQ(treeAt(folder.path()), before);
    }
}

TEST(ZipArchive, DamagedArchivesFailWithoutTouchingTheDestination) {
    ScratchFolder folder;
    const std::string payload(4096, 'Q');
    ASSERT_TRUE(ZipMaker()
                    .file("first.txt", "fine")
                    .file("second.bin", payload, true)
                    .write(folder / "damaged.zip"));
    // Damage the stored bytes of the second entry: its CRC no longer matches.
    std::string bytes = ScratchFolder::readFile(folder / "damaged.zip");
    const std::size_t at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    // Changing one byte 100 bytes into the payload keeps the archive's structure intact but breaks
    // the entry's CRC; first.txt, which comes before it, is still valid, yet nothing from it may
    // be written.
    bytes[at + 100] = 'X';
    folder.writeFile("damaged.zip", bytes);
    // This file starts with the local-header signature but has no valid structure after it, and
    // missing.zip is never written at all; all three must fail with the same unreadable-archive
    // code.
    folder.writeFile("garbage.zip", "PK\x03\x04 not really a zip archive");

    for (const char* name : {"damaged.zip", "garbage.zip", "missing.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(folder / "dest");
        fs::create_directories(folder / "dest");
        folder.writeFile("dest/keep.txt", "keep");
        const Tree before = treeAt(folder.path());
        platform::ErrorInfo error;
        EXPECT_FALSE(OV::unzipFile(folder / name, folder / "dest", &error));
        EXPECT_EQ(error.domain, OV::ZipArchiveErrorDomain);
        EXPECT_EQ(error.code, OV::unreadableZipArchiveCode);
        EXPECT_FALSE(error.description.empty());
        EXPECT_EQ(treeAt(folder.path()), before);
    }
}

// An entry whose headers declare 1,000 bytes but whose compressed data inflates to far more
// (2 GiB in the archive that showed it): reading stops at the declared size and the whole
// archive is refused.
TEST(ZipArchive, AnEntryLongerThanItDeclaresIsRefused) {
    ScratchFolder folder;
    ASSERT_TRUE(ZipMaker()
                    .file("first.txt", "fine")
                    .file("bomb.bin", std::string(1 << 20, 'A'))
                    .write(folder / "bomb.zip"));
    std::string bytes = ScratchFolder::readFile(folder / "bomb.zip");
    const auto declare = [&](const std::string& signature, std::size_t sizeOffset) {
        // The first "bomb.bin" after the first occurrence of the signature is this entry's name in
        // that kind of header; searching back from it finds the start of the header that owns it.
        const std::size_t name = bytes.find("bomb.bin", bytes.find(signature));
        const std::size_t header = bytes.rfind(signature, name);
        ASSERT_NE(header, std::string::npos);
        // 1000 as a four-byte little-endian integer (0x03E8), the byte order ZIP header fields
        // use.
        const char thousand[4] = {char(0xE8), char(0x03), 0, 0};
        bytes.replace(header + sizeOffset, 4, thousand, 4);
    };
    // Offset 22 in a local file header and offset 24 in a central directory entry are the
    // uncompressed-size fields. Both copies now claim 1,000 bytes while the data still inflates to
    // 1 MiB.
    declare(std::string("PK\x03\x04", 4), 22); // the local header
    declare(std::string("PK\x01\x02", 4), 24); // the central directory
    folder.writeFile("bomb.zip", bytes);
    fs::create_directories(folder / "dest");
    folder.writeFile("dest/keep.txt", "keep");
    const Tree before = treeAt(folder.path());

    platform::ErrorInfo error;
    EXPECT_FALSE(OV::unzipFile(folder / "bomb.zip", folder / "dest", &error));
    EXPECT_EQ(error.domain, OV::ZipArchiveErrorDomain);
    EXPECT_EQ(error.code, OV::unreadableZipArchiveCode) << error.logText();
    EXPECT_EQ(treeAt(folder.path()), before);
}

// A link entry followed by a file "through" it would write outside the destination if the
// link were made; links are left out, so the file lands in a real folder.
TEST(ZipArchive, LinkEntriesAreLeftOut) {
    ScratchFolder folder;
    fs::create_directories(folder / "target");
    ZipMaker zip;
    // "through" points at an absolute folder outside the destination and "up" two levels up.
    // Neither link may be made, so through/inside.txt must create "through" as an ordinary folder.
    zip.file("real.txt", "real")
        .link("through", folder / "target")
        .file("through/inside.txt", "inside")
        .link("up", "../..");
    const std::string archive = writeArchive(folder, "links.zip", zip);
    platform::ErrorInfo error;
    ASSERT_TRUE(OV::unzipFile(archive, folder / "dest", &error)) << error.logText();
    EXPECT_EQ(
        treeAt(folder / "dest"),
        (Tree{{"real.txt", "real"}, {"through", "<folder>"}, {"through/inside.txt", "inside"}}));
    // The link's target stays empty, so inside.txt was not written through a link.
    EXPECT_TRUE(treeAt(folder / "target").empty());
}

} // namespace
