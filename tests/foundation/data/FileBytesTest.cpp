/*
 * Tests OV::FileBytes, which reads a file named by a file URL when its bytes or length are first
 * asked for. A failed read gives null bytes, a length of 0 and a log line, and the next call tries
 * again; a successful read is kept whatever then happens to the file. Each LogCapture is made
 * after its FileBytes, so the lines it collects come only from the calls under test.
 */
#include "foundation/data/FileBytes.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const OV::Bytes& bytes) {
    // Null bytes show as "(null)" so they can't be mistaken for an empty file's contents.
    if (!bytes.bytes()) return "(null)";
    return {reinterpret_cast<const char*>(bytes.bytes()), bytes.length()};
}

TEST(FileBytes, UnreadableFileGivesNoBytesLogsAndTriesAgainLater) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string cause;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, "No such file or directory"},
        {"folder", [](const std::string& path) { fs::create_directory(path); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        // ScratchFolder's / gives the path inside the scratch folder as a string, for the item
        // each case makes or leaves out.
        const std::string path = scratch / "asset";
        c.make(path);
        OV::FileBytes file(platform::URL::fileURL(path));
        LogCapture log;

        EXPECT_EQ(file.bytes(), nullptr) << c.name;
        EXPECT_EQ(file.length(), 0u) << c.name;
        const std::string line = "FileBytes: Can't read bytes of '" +
                                 platform::URL::fileURL(path).absoluteString() + "': " + c.cause;
        // Two identical lines, one from bytes() and one from length(), show the failure was not
        // remembered and the second call read again.
        EXPECT_EQ(log.lines(), std::vector<std::string>({line, line})) << c.name;

        // The path may hold a folder, so it is removed before the file is written; the same object
        // then has to read the new contents.
        fs::remove(path);
        scratch.writeFile("asset", "arrived");
        EXPECT_EQ(contentsOf(file), "arrived") << c.name;
    }
}

TEST(FileBytes, KeepsWhatTheFirstCallReadWhateverHappensToTheFile) {
    struct Case {
        const char* name;
        bool lengthFirst;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"length, then shrink", true, [](const std::string& path) { truncate(path.c_str(), 3); }},
        {"bytes, then shrink", false, [](const std::string& path) { truncate(path.c_str(), 3); }},
        {"length, then grow", true,
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "and more"; }},
        {"bytes, then rewrite", false,
         [](const std::string& path) { std::ofstream(path, std::ios::trunc) << "other"; }},
        {"length, then remove", true, [](const std::string& path) { fs::remove(path); }},
    };
    const std::string original = "first contents of the asset";
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const std::string path = scratch.writeFile("asset", original);
        OV::FileBytes file(platform::URL::fileURL(path));
        LogCapture log;

        // Whichever call comes first reads the whole file; the change made after it must not show
        // in the bytes compared next.
        if (c.lengthFirst) {
            EXPECT_EQ(file.length(), original.size()) << c.name;
        } else {
            EXPECT_NE(file.bytes(), nullptr) << c.name;
        }
        c.change(path);

        // Even after truncation to 3 bytes or removal, all 27 original bytes come back with
        // nothing logged.
        EXPECT_EQ(contentsOf(file), original) << c.name;
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

TEST(FileBytes, ReadsFilesWhoseSizeTheFileSystemDoesNotKnow) {
    // /proc files report a size of 0 but have contents.
    OV::FileBytes file(platform::URL::fileURL("/proc/self/stat"));
    // The first field of /proc/self/stat is the process id followed by " (", so a read that
    // trusted the reported size of 0 would fail here.
    const std::string prefix = std::to_string(getpid()) + " (";
    EXPECT_EQ(contentsOf(file).substr(0, prefix.size()), prefix);
}

TEST(FileBytes, EmptyFileIsReadWithoutComplaint) {
    ScratchFolder scratch;
    OV::FileBytes file(platform::URL::fileURL(scratch.writeFile("empty", "")));
    LogCapture log;
    // An empty file is a successful read of length 0, unlike the missing file above, so nothing is
    // logged.
    EXPECT_EQ(file.length(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
