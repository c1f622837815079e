/*
 * Tests OV::queryAsDictionary over a table of addresses. An empty or absent query gives an empty
 * map, a name without a value maps to "", and a repeated name keeps its last value. Percent
 * escapes are decoded, while '+' stays a plus.
 */
#include "foundation/net/URLQueryDictionary.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(QueryAsDictionary, NamesMapToTheirLastDecodedValue) {
    using Dictionary = std::map<std::string, std::string>;
    const std::vector<std::pair<std::string, Dictionary>> cases = {
        {"https://example.com/", {}},
        {"https://example.com/?", {}},
        {"tovrelle://paste?index=3&all", {{"index", "3"}, {"all", ""}}},
        {"x://h?a=1&b=&a=2", {{"a", "2"}, {"b", ""}}},
        {"x://h?text=a%20b%26c&sign=1+1", {{"text", "a b&c"}, {"sign", "1+1"}}},
        {"local:///F/name?referrerOwnsParentFolder=1", {{"referrerOwnsParentFolder", "1"}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const std::optional<platform::URL> url = platform::URL::parse(text);
        ASSERT_TRUE(url);
        EXPECT_EQ(OV::queryAsDictionary(*url), expected);
    }
}

} // namespace
