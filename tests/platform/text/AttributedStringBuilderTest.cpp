// The builder's two ways of appending (with the attributes, or with their index from
// setIndex()) must build the same text, runs and sets, the run limit included.

#include "platform/text/AttributedStringBuilder.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string describe(const AttributedString& text) {
    std::ostringstream out;
    out << text;
    return out.str();
}

TEST(AttributedStringBuilderTest, AppendsBySetIndexAsByAttributes) {
    const TextAttributes bold{{AttributeName::font, Font{"Helvetica", 12, Font::bold}}};
    const std::vector<TextAttributes> sets = {
        {},
        bold,
        // Equal to `bold` but another set: text with it goes on bold text's run.
        {{AttributeName::font, Font{"Helvetica", 12, Font::bold}}},
        {{AttributeName::underlineStyle, LineStyle::single}},
        {{AttributeName::foregroundColor, Color(1, 0, 0)}},
    };
    ParagraphStyle centred;
    centred.alignment = ParagraphStyle::Alignment::center;
    const std::u16string texts[] = {u"a", u"bc", u"", u"\n", u"defgh"};
    for (const std::size_t maxRuns : {std::size_t(1000), std::size_t(7)}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::mt19937 random(seed);
            AttributedStringBuilder byAttributes(maxRuns);
            AttributedStringBuilder byIndex(maxRuns);
            std::vector<std::uint32_t> indexes(sets.size(), ~std::uint32_t(0));
            for (int step = 0; step < 60; ++step) {
                const std::size_t set = random() % sets.size();
                const std::u16string& text = texts[random() % std::size(texts)];
                if (random() % 8 == 0) {
                    const std::optional<ParagraphStyle> style =
                        random() % 2 ? std::optional(centred) : std::nullopt;
                    byAttributes.endParagraph(style);
                    byIndex.endParagraph(style);
                    continue;
                }
                byAttributes.append(text, sets[set]);
                // An index is asked for once, for text to append, and kept, as a reader does.
                if (indexes[set] == ~std::uint32_t(0) && !text.empty())
                    indexes[set] = byIndex.setIndex(sets[set]);
                byIndex.append(text, indexes[set]);
            }
            ASSERT_EQ(byAttributes.isPlain(), byIndex.isPlain()) << seed;
            const AttributedString a = std::move(byAttributes).build(centred);
            const AttributedString b = std::move(byIndex).build(centred);
            EXPECT_EQ(a, b) << "seed " << seed << ", limit " << maxRuns;
            EXPECT_EQ(describe(a), describe(b)) << "seed " << seed << ", limit " << maxRuns;
        }
    }
}

} // namespace
} // namespace platform
