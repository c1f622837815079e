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

// A reader's text of 1 MB or 1.5 MB of input in the shapes clipboard data takes: the memory
// its characters and runs hold stays within 5/2 of the input whichever way the builder lays
// them out (long text of more than 2 MB included), a text whose runs fill much of a huge page
// gets one for them and its characters, and every character and its attributes survive the
// moves.
TEST(AttributedStringBuilderTest, SizesItsPagesFromTheInputRead) {
    struct Part {
        double share;         // of the input
        double bytesPerUnit;  // input bytes per character
        std::size_t runEvery; // characters: 1 for every one, 0 for none
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool inOneHugePage;
    };
    const Case cases[] = {
        {"many runs", {{1, 10, 1}}, true},
        {"long text", {{1, 1.02, 0}}, false},
        {"a few runs a paragraph", {{1, 4, 20}}, false},
        {"many runs, then long text", {{0.15, 10, 1}, {0.85, 1.02, 0}}, false},
        {"long text, then many runs", {{0.5, 1.02, 0}, {0.5, 10, 1}}, false},
    };
    const TextAttributes bold{{AttributeName::font, Font{"Helvetica", 12, Font::bold}}};
    const TextAttributes italic{{AttributeName::font, Font{"Helvetica", 12, Font::italic}}};
    for (const std::size_t input : {std::size_t(1) << 20, std::size_t(3) << 19}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(input) + " bytes");
            AttributedStringBuilder builder;
            builder.expectInput(input);
            const std::uint32_t sets[] = {builder.setIndex(bold), builder.setIndex(italic)};
            double read = 0;
            std::size_t unit = 0;
            std::u16string characters;
            std::vector<std::uint8_t> setOfUnit;
            for (const Part& part : c.parts) {
                const double end = read + part.share * double(input);
                for (; read < end; read += part.bytesPerUnit, ++unit) {
                    builder.inputRead(std::size_t(read));
                    const char16_t character = unit % 61 == 60 ? u'\n' : u'a';
                    const std::size_t set = part.runEvery ? unit / part.runEvery % 2 : 0;
                    builder.append(std::u16string_view(&character, 1), sets[set]);
                    characters += character;
                    setOfUnit.push_back(std::uint8_t(set));
                }
            }
            const AttributedString text = std::move(builder).build(std::nullopt);
            ASSERT_TRUE(text.utf16() == characters);
            for (std::size_t i = 0; i < characters.size(); i += 997)
                ASSERT_EQ(text.attributesAt(i), setOfUnit[i] ? italic : bold) << "at " << i;
            EXPECT_LE(text.backedBytes(), input / 2 * 5);
            if (c.inOneHugePage) {
                EXPECT_EQ(text.backedBytes(), pages::hugePage);
            }
        }
    }
}

} // namespace
} // namespace platform
