/*
 * Tests the URL helpers in OV. Adding query items keeps the existing query text and items, and
 * puts a new query before any fragment. queryItemNamed finds the first case-exact match,
 * writeReviewURL appends an action item, and absoluteStringUTF8Data gives the percent-encoded
 * address text as bytes.
 */
#include "foundation/net/URLExtras.h"

#include "foundation/ui_support/AppHelpers.h"

#include <gtest/gtest.h>

using platform::URL;
using namespace OV;
using platform::URLQueryItem;

namespace {

// A text that fails to parse is reported and replaced by the file URL for "/", so the test goes on
// with a usable value.
URL url(const char* text) {
    std::optional<URL> parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(URL::fileURL("/"));
}

} // namespace

TEST(URLExtras, AddingNoItemsGivesTheAddressUnchanged) {
    // Written in a form that re-encoding the query would change.
    for (const char* text :
         {"https://shop.test/app?b=%7e&&a", "https://shop.test/app", "file:///tmp/x.txt#frag"}) {
        const URL original = url(text);
        // Both equality and the exact text are checked, so even an equivalent re-encoding fails.
        const URL same = URLWithAddedQueryItems(original, {});
        EXPECT_EQ(same, original) << text;
        EXPECT_EQ(same.absoluteString(), text);
    }
}

TEST(URLExtras, AddedItemsFollowTheExistingOnes) {
    // "x y&z" holds a space and an ampersand, which must be encoded so the value reads back whole,
    // and a nullopt value must read back as an item with no value.
    const URL added = URLWithAddedQueryItems(url("https://shop.test/app?a=1&b"),
                                             {{"c", "x y&z"}, {"d", std::nullopt}});
    const std::vector<URLQueryItem> expected = {
        {"a", "1"}, {"b", std::nullopt}, {"c", "x y&z"}, {"d", std::nullopt}};
    EXPECT_EQ(queryItems(added), expected);
    EXPECT_EQ(added.path(), "/app");
    EXPECT_EQ(added.host(), "shop.test");
}

TEST(URLExtras, OneItemOnAnAddressWithoutQuery) {
    const URL added = URLWithAddedQueryItemName(url("https://shop.test/app#top"), "q", "1");
    EXPECT_EQ(added.absoluteString(), "https://shop.test/app?q=1#top");
}

TEST(URLExtras, QueryItemNamedFindsTheFirstExactMatch) {
    // "A" differs only in case and is skipped; of the two "a" items the first wins; "b" has no
    // value.
    const URL address = url("https://shop.test/?A=upper&a=first&a=second&b");
    EXPECT_EQ(queryItemNamed(address, "a"), (URLQueryItem{"a", "first"}));
    EXPECT_EQ(queryItemNamed(address, "b"), (URLQueryItem{"b", std::nullopt}));
    EXPECT_EQ(queryItemNamed(address, "c"), std::nullopt);
    EXPECT_EQ(queryItemNamed(url("https://shop.test/"), "a"), std::nullopt);
}

TEST(URLExtras, WriteReviewURLAddsTheAction) {
    EXPECT_EQ(writeReviewURL(url("https://apps.test/app/id1234?mt=12")).absoluteString(),
              "https://apps.test/app/id1234?mt=12&action=write-review");
}

TEST(URLExtras, AbsoluteStringUTF8DataIsTheTextAsBytes) {
    // The ü, the ß and the space are percent-encoded in the address, and the data holds exactly
    // those ASCII bytes.
    const URL file = URL::fileURL("/tmp/Grüße 1.txt");
    const platform::Data data = absoluteStringUTF8Data(file);
    EXPECT_EQ(data.view(), file.absoluteString());
    EXPECT_EQ(data.view(), "file:///tmp/Gr%C3%BC%C3%9Fe%201.txt");
}
