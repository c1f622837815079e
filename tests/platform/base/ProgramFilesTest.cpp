// The program's files are found relative to its binary: installed, in the build tree, and
// not at all.
#include "platform/base/ProgramFiles.h"

#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(ProgramFilesTest, FoundBesideOrAFewFoldersAboveTheBinary) {
    ScratchFolder root;
    const std::string top = root.path();
    for (const char* folder :
         {"prefix/bin", "prefix/share/tovrelle/sounds", "build/tests/app/x11",
          "build/share/tovrelle", "deep/a/b/c/d/e", "deep/share/tovrelle", "bare/bin"})
        std::filesystem::create_directories(top + "/" + folder);
    const struct {
        const char* binaryFolder;
        const char* found; // under the scratch folder; "" for none
    } cases[] = {
        {"prefix/bin", "prefix/share/tovrelle"},
        {"build/tests/app/x11", "build/share/tovrelle"},
        {"build", "build/share/tovrelle"},
        {"deep/a/b/c/d/e", ""},
        {"bare/bin", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.binaryFolder);
        const std::string found = platform::programFilesFolderFrom(top + "/" + row.binaryFolder);
        EXPECT_EQ(found, *row.found ? top + "/" + row.found : "");
    }
}

} // namespace
