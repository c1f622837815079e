/*
 * Tests opening an address with the desktop. PATH is pointed at a scratch folder where a shell
 * script named xdg-open writes what it received to a record file, which the test polls for. The
 * tests check that the address arrives as one untouched argument, that a missing xdg-open gives
 * false, and that an installed handler replaces xdg-open entirely. They also check that the child
 * runs under the umask given to setChildUmask while the program's own umask stays, and that
 * startChildProcess fails with -1 and the matching errno.
 */
#include "platform/base/OpenURL.h"

#include "platform/base/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using platform::URL;

namespace {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Runs with PATH pointing at a folder of our own, so the real xdg-open is never started.
class OpenURLWithDesktop : public testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        // getenv may return null; an empty string is saved then, so TearDown sets PATH to empty
        // rather than unsetting it.
        savedPath = path ? path : "";
        setenv("PATH", folder.c_str(), 1);
        // The scripts find the record file only through this variable.
        setenv("TOVRELLE_OPENURL_RECORD", (folder / "record").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("TOVRELLE_OPENURL_RECORD");
    }

    // An xdg-open that writes its argument count and first argument to the record file.
    void installRecordingXdgOpen() {
        const fs::path program = folder / "xdg-open";
        // The record ends with an "end" line so waitForRecord can tell a finished write from one
        // in progress; "$#" prints 1 only when the address came as a single argument.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "printf '%s\\n%s\\nend\\n' \"$#\" \"$1\" "
                                  "> \"$TOVRELLE_OPENURL_RECORD\"\n";
        // The execute bit lets the script be started through the PATH lookup.
        fs::permissions(program, fs::perms::owner_all);
    }

    // An xdg-open that writes its umask and saves a file as a browser saves a download.
    void installDownloadingXdgOpen() {
        const fs::path program = folder / "xdg-open";
        // The empty download file is created under whatever umask the script inherited, so its
        // permissions show that umask just as the printed value does.
        std::ofstream(program) << "#!/bin/sh\n"
                                  ": > \"$TOVRELLE_OPENURL_RECORD.download\"\n"
                                  "printf '%s\\nend\\n' \"$(umask)\" "
                                  "> \"$TOVRELLE_OPENURL_RECORD\"\n";
        fs::permissions(program, fs::perms::owner_all);
    }

    // Polls every 5 ms for up to 10 seconds, since xdg-open runs as a separate process and may
    // still be writing when openURLWithDesktop returns; on timeout the last partial or empty read
    // is returned and fails the comparison.
    std::string waitForRecord() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string record;
        while (std::chrono::steady_clock::now() < deadline) {
            record = readFile(folder / "record");
            if (record.ends_with("end\n")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return record;
    }

    // scratch must be declared before folder: members are initialised in declaration order and
    // folder reads scratch.path().
    ScratchFolder scratch;
    const fs::path folder{scratch.path()};
    std::string savedPath;
};

TEST_F(OpenURLWithDesktop, HandsTheAddressToXdgOpenAsOneArgument) {
    installRecordingXdgOpen();
    // Shell syntax in the address must reach xdg-open untouched, as a single argument.
    const std::string address = "https://shop.test/a?x=1;echo%20hi&y=$(id)'&z=*";
    // Asserting first keeps the dereference on the next line away from an empty result.
    ASSERT_TRUE(URL::parse(address));
    EXPECT_TRUE(platform::openURLWithDesktop(*URL::parse(address)));
    EXPECT_EQ(waitForRecord(), "1\n" + address + "\nend\n");
}

TEST_F(OpenURLWithDesktop, AnswersFalseWhenXdgOpenIsMissing) {
    // No script is installed and PATH holds only the scratch folder, so no xdg-open can be found.
    EXPECT_FALSE(platform::openURLWithDesktop(*URL::parse("https://shop.test/")));
}

TEST_F(OpenURLWithDesktop, AnInstalledHandlerTakesOver) {
    installRecordingXdgOpen();
    std::vector<std::string> opened;
    platform::setOpenURLHandler([&](const URL& url) {
        opened.push_back(url.absoluteString());
        return false;
    });
    // The handler's false becomes the answer here, and the absent record file shows the installed
    // xdg-open was never started.
    EXPECT_FALSE(platform::openURLWithDesktop(*URL::parse("https://shop.test/")));
    platform::setOpenURLHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://shop.test/"});
    EXPECT_FALSE(fs::exists(folder / "record"));
}

// The program runs under umask 077; what it starts for the user runs under the user's own,
// and files that program saves get the user's usual rights. The program's umask stays.
TEST_F(OpenURLWithDesktop, StartsXdgOpenUnderTheUsersUmask) {
    installDownloadingXdgOpen();
    struct Case {
        mode_t userMask;
        const char* shown;
        fs::perms download;
    };
    using P = fs::perms;
    // For example mask 022 clears group and other write from the 0666 a shell redirection creates
    // with, leaving owner read and write, group read and others read.
    const Case cases[] = {
        {022, "0022", P::owner_read | P::owner_write | P::group_read | P::others_read},
        {002, "0002",
         P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read},
        {077, "0077", P::owner_read | P::owner_write},
    };
    // With the program's own umask at 077, a child that merely inherited it would print 0077 in
    // every case and fail the 022 and 002 rows.
    const mode_t previous = ::umask(077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fs::remove(folder / "record");
        fs::remove(folder / "record.download");
        platform::setChildUmask(c.userMask);
        ASSERT_TRUE(platform::openURLWithDesktop(*URL::parse("https://shop.test/file.zip")));
        EXPECT_EQ(waitForRecord(), std::string(c.shown) + "\nend\n");
        EXPECT_EQ(fs::status(folder / "record.download").permissions(), c.download);
        // umask is read only by setting it; setting 077 again reads and restores at once, and
        // getting 077 back shows openURLWithDesktop left the program's mask alone.
        const mode_t own = ::umask(077);
        EXPECT_EQ(own, mode_t(077));
    }
    ::umask(previous);
    platform::setChildUmask(previous);
}

TEST(ChildProcess, ReportsAProgramThatCantBeStarted) {
    struct Case {
        std::vector<std::string> arguments;
        int error;
    };
    // Runs with the real PATH: an empty argument list gives EINVAL, while a bare name not on PATH
    // and an absolute path that doesn't exist both give ENOENT.
    const Case cases[] = {
        {{}, EINVAL},
        {{"tovrelle-no-such-program"}, ENOENT},
        {{"/nonexistent/folder/program"}, ENOENT},
    };
    for (const Case& c : cases) {
        // Clearing errno first keeps a value left by an earlier call from making the check pass.
        errno = 0;
        EXPECT_EQ(platform::startChildProcess(c.arguments), -1);
        EXPECT_EQ(errno, c.error);
    }
}
