// The name tables of the readers: every name finds its own value, and nothing else finds
// anything, however close its spelling or its hash.

#include "platform/text/PerfectHash.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform {
namespace {

// Names that differ by one letter, a prefix, a suffix or case, as RTF control words do.
constexpr auto names = std::to_array<NamedValue<int>>({
    {"b", 1},        {"i", 2},          {"u", 3},        {"ul", 4},       {"uld", 5},
    {"uldb", 6},     {"ulnone", 7},     {"ulth", 8},     {"ulthd", 9},    {"ulthdash", 10},
    {"par", 11},     {"pard", 12},      {"plain", 13},   {"f", 14},       {"fs", 15},
    {"fi", 16},      {"field", 17},     {"fldinst", 18}, {"fldrslt", 19}, {"strike", 20},
    {"striked", 21}, {"strikec", 22},   {"cf", 23},      {"cb", 24},      {"NeXTGraphic", 25},
    {"info", 26},    {"a", 27},         {"ab", 28},      {"abc", 29},     {"zz", 30},
    {"", 31},        {"listtable", 32}, {"qc", 33},      {"ansicpg", 34},
});
constexpr auto table = makePerfectHashTable(names);

int valueOf(std::string_view name) {
    for (const auto& [known, value] : names)
        if (known == name) return value;
    return 0;
}

int found(std::string_view name) {
    const int* value = table.find(name);
    return value ? *value : 0;
}

TEST(PerfectHashTest, FindsEveryNameWithItsValue) {
    for (const auto& [name, value] : names)
        EXPECT_EQ(found(name), value) << '"' << name << '"';
}

TEST(PerfectHashTest, NamesSpelledCloseToKnownOnesAreNotFound) {
    for (const std::string_view near :
         {"B",    "bb",    "ulnon",  "ulnonee", "uldd",     "Ul",          "parr",
          "pa",   "PAR",   "fieldx", "strik",   "strikecc", "nextgraphic", "NeXTGraphi",
          "inf0", "infox", "abcd",   "z",       "zzz",      "listtables",  "ansicpg1",
          "q",    "qcc",   " par",   "par "})
        EXPECT_EQ(found(near), 0) << '"' << near << '"';
}

// Every spelling of up to three letters, each of which lands on some name's slot: only the
// names themselves are found.
TEST(PerfectHashTest, EveryShortSpellingFindsOnlyItsOwnName) {
    const std::string letters = "abcdfilnpqrsuzAB";
    std::vector<std::string> spellings = {""};
    for (std::size_t length = 1; length <= 3; ++length) {
        const std::size_t count = spellings.size();
        for (std::size_t i = 0; i < count; ++i)
            if (spellings[i].size() == length - 1)
                for (const char c : letters)
                    spellings.push_back(spellings[i] + c);
    }
    for (const std::string& spelling : spellings)
        ASSERT_EQ(found(spelling), valueOf(spelling)) << '"' << spelling << '"';
}

} // namespace
} // namespace platform
