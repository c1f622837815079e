#include "platform/desktop/UriList.h"

#include "tests/platform/desktop/FileListOffers.h"

#include <gtest/gtest.h>

namespace {

// A URI list as file managers write it names its files and nothing else: no NUL, no line end
// or blank left on a URI, no comment or empty line taken for one.
TEST(UriList, ListsAsProgramsWriteThemNameTheirFiles) {
    for (const auto& offer : fileListOffers()) {
        SCOPED_TRACE(offer.name);
        for (const auto& [target, bytes] : offer.targets) {
            if (target != "text/uri-list") continue;
            std::size_t count = 0;
            EXPECT_EQ(platform::urisOfList(bytes, 100, count), offer.uris);
            EXPECT_EQ(count, offer.uris.size());
        }
    }
}

// A list of copied files begins with "copy" or "cut"; without either it is no such list.
TEST(UriList, CopiedFilesListsNameTheFilesAfterTheirAction) {
    for (const auto& offer : fileListOffers()) {
        SCOPED_TRACE(offer.name);
        for (const auto& [target, bytes] : offer.targets) {
            if (target != "x-special/gnome-copied-files") continue;
            std::size_t count = 0;
            EXPECT_EQ(platform::urisOfCopiedFiles(bytes, 100, count), offer.uris);
            EXPECT_EQ(count, offer.uris.size());
        }
    }
    for (const char* list : {"", "file:///home/u/a.txt\n", "move\nfile:///home/u/a.txt"}) {
        std::size_t count = 0;
        EXPECT_EQ(platform::urisOfCopiedFiles(list, 100, count), std::nullopt) << list;
    }
}

TEST(UriList, ALimitKeepsTheFirstAndCountsThemAll) {
    using namespace std::string_literals;
    std::size_t count = 0;
    EXPECT_EQ(platform::urisOfList("file:///a\r\n# not a file\r\nfile:///b\0file:///c\nfile:///d"s,
                                   2, count),
              (std::vector<std::string>{"file:///a", "file:///b"}));
    EXPECT_EQ(count, 4u);
}

} // namespace
