#pragma once

// A fresh empty folder under the test temp directory, removed with everything in it when the
// object dies. Tests put their files here, never in the user's folders.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = testing::TempDir() + "tovrelle-XXXXXX";
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes (replacing) the file `name` in the folder; answers its path.
    std::string writeFile(const std::string& name, const std::string& contents) const {
        const std::string file = *this / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
        return file;
    }

    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};
