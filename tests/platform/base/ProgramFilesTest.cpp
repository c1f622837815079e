// The program's files and modules are found relative to its binary: installed, in the build
// tree, and not at all.
#include "platform/base/ProgramFiles.h"

#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(ProgramFilesTest, FoundBesideOrAFewFoldersAboveTheBinary) {
    ScratchFolder root;
    const std::string top = root.path();
    // Each layout places the share and lib program folders at some level above its binary folder;
    // "bare" has bin and lib but neither program folder, so nothing is found for it.
    for (const char* folder :
         {"prefix/bin", "prefix/share/tovrelle/sounds", "prefix/lib/tovrelle",
          "build/tests/app/x11", "build/share/tovrelle", "build/lib/tovrelle", "deep/a/b/c/d/e",
          "deep/share/tovrelle", "deep/lib/tovrelle", "bare/bin", "bare/lib"})
        std::filesystem::create_directories(top + "/" + folder);
    // "build" finds its folders directly beneath it, and build/tests/app/x11 finds them three
    // levels up, while deep/a/b/c/d/e, five levels below deep, finds nothing: the search reaches
    // three levels but not five.
    const struct {
        const char* binaryFolder;
        // Under the scratch folder; "" for none.
        const char* files;
        const char* modules;
    } cases[] = {
        {"prefix/bin", "prefix/share/tovrelle", "prefix/lib/tovrelle"},
        {"build/tests/app/x11", "build/share/tovrelle", "build/lib/tovrelle"},
        {"build", "build/share/tovrelle", "build/lib/tovrelle"},
        {"deep/a/b/c/d/e", "", ""},
        {"bare/bin", "", ""},
    };
    // Maps an empty expectation to an empty string, so "not found" is compared as an empty result.
    auto under = [&](const char* folder) { return *folder ? top + "/" + folder : ""; };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.binaryFolder);
        const std::string binaryFolder = top + "/" + row.binaryFolder;
        EXPECT_EQ(platform::programFilesFolderFrom(binaryFolder), under(row.files));
        EXPECT_EQ(platform::programModulesFolderFrom(binaryFolder), under(row.modules));
    }
}

} // namespace
