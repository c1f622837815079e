// The main of every test binary: runs the tests with the XDG folders pointed at a fresh
// temporary folder, so no test reads or writes the user's own settings or data.
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "tovrelle-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 2;
    }
    const fs::path home(pattern);
    for (const char* name : {"config", "data", "cache", "state"})
        fs::create_directories(home / name);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);

    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    fs::remove_all(home, ignored);
    return result;
}
