/*
 * Checks both directions of KeysToSymbolsTransformer on one table. Tab, space and newline become
 * symbol characters, all other text, "\r" included, passes through, and the reverse mapping
 * restores the exact input.
 */
#include "foundation/text/KeysToSymbolsTransformer.h"

#include <gtest/gtest.h>

namespace {

TEST(KeysToSymbolsTransformer, ShowsBlankKeysAsSymbolsAndReadsThemBack) {
    const struct {
        std::string_view keys;
        std::string_view symbols;
    } cases[] = {
        {"a\tb c\n", "a\u21E5b\u23B5c\u21A9"},
        {"", ""},
        {"\t\t  \n\n", "\u21E5\u21E5\u23B5\u23B5\u21A9\u21A9"},
        {"\u00fc\r\n\u20ac", "\u00fc\r\u21A9\u20ac"}, // only "\n" counts as the return key
        {"plain", "plain"},
    };
    const KeysToSymbolsTransformer transformer;
    for (const auto& c : cases) {
        EXPECT_EQ(transformer.transformedValue(c.keys), c.symbols) << c.keys;
        EXPECT_EQ(transformer.reverseTransformedValue(c.symbols), c.keys) << c.keys;
    }
}

} // namespace
