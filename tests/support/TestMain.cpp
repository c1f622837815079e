// The main of every test binary: runs the tests with the XDG folders pointed at a fresh
// temporary folder, so no test reads or writes the user's own settings or data.
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* folderNames[] = {"config", "data", "cache", "state"};

// `home` holding only its empty folders.
void makeEmptyFolders(const fs::path& home) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(home, ignored))
        fs::remove_all(entry.path(), ignored);
    for (const char* name : folderNames)
        fs::create_directories(home / name);
}

// Each round of a repeated run (--gtest_repeat) starts with an empty temporary folder, as a run
// in a new process does: no test finds the files a test of the round before left.
class EmptyFoldersEachRound final : public testing::EmptyTestEventListener {
public:
    explicit EmptyFoldersEachRound(fs::path home) : home_(std::move(home)) {}
    void OnTestIterationStart(const testing::UnitTest&, int iteration) override {
        if (iteration > 0) makeEmptyFolders(home_);
    }

private:
    fs::path home_;
};

} // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "tovrelle-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 2;
    }
    const fs::path home(pattern);
    makeEmptyFolders(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);

    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new EmptyFoldersEachRound(home));
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    fs::remove_all(home, ignored);
    return result;
}
