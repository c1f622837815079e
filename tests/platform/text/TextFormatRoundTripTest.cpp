// What the HTML and RTF writers put out, their readers give back. Every round-trip case runs
// once per format from one table, registered under that format's own suite
// (HTMLFormatTest.ReadsBackWhatItWrites, RichTextFormatTest.ReadsBackWhatItWrites, ...), so a
// case reads in the test history as it did when each format had a copy of its own.

#include "platform/base/ErrorInfo.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform {
namespace {

// One entry per format: write and read go through plain function pointers, and the round-trip
// functions take only this struct, so each case runs unchanged for every format.
struct TextFormat {
    const char* suite; // the format's test suite
    const char* name;
    Data (*write)(const AttributedString&);
    std::optional<AttributedString> (*read)(const Data&, ErrorInfo*);
    AttributedString (*sample)(); // a text using every attribute the format keeps
};

// A centred, indented paragraph (with `lineSpacing` where the format keeps it), then a table
// of two rows of `columns` cells, the second cell of each holding two lines.
void appendCentredParagraphAndTable(AttributedString& text, double lineSpacing,
                                    std::size_t columns) {
    ParagraphStyle centered;
    centered.alignment = ParagraphStyle::Alignment::center;
    centered.headIndent = 36;
    centered.firstLineHeadIndent = 54;
    centered.tailIndent = 18;
    centered.lineSpacing = lineSpacing;
    centered.paragraphSpacingBefore = 6;
    centered.paragraphSpacing = 12;
    text.append(
        AttributedString("centred paragraph\n", {{AttributeName::paragraphStyle, centered}}));
    // Two rows of columns cells, each cell a paragraph of its own with tableCell(1, row, column);
    // in column 1 both the name and "second line" carry the cell's style.
    for (std::size_t row = 0; row < 2; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            ParagraphStyle cell;
            cell.textBlocks = {TextBlock::tableCell(1, row, column)};
            const std::string name = "r" + std::to_string(row) + "c" + std::to_string(column);
            text.append(name + (column == 1 ? "\nsecond line\n" : "\n"),
                        {{AttributeName::paragraphStyle, cell}});
        }
    }
}

// A text using what the HTML form keeps.
AttributedString htmlSample() {
    AttributedString text("Plain ", {{AttributeName::font, Font{"Helvetica", 12, 0}}});
    text.append("bold italic",
                {{AttributeName::font, Font{"Times New Roman", 13.5, Font::bold | Font::italic}}});
    text.append(" system", {{AttributeName::font, Font::system()}});
    // A monospace font with an empty family name must still come back as the same font.
    text.append(" mono", {{AttributeName::font, Font{"", 10, Font::monospace}}});
    text.append(" code\n", {{AttributeName::font, Font{"Menlo", 11, Font::monospace}}});
    text.append("colours", {{AttributeName::foregroundColor, Color(1, 0, 0, 0.5)},
                            {AttributeName::backgroundColor, Color(0, 1, 0)},
                            {AttributeName::strokeColor, Color(0.2, 0.4, 0.6)}});
    text.append(" lines", {{AttributeName::underlineStyle, LineStyle::single},
                           {AttributeName::underlineColor, Color(0, 0, 1)},
                           {AttributeName::strikethroughStyle, LineStyle::single}});
    text.append("\nlink", {{AttributeName::link, *URL::parse("https://example.com/?a=1&b=%22")}});
    text.append(" other", {{AttributeName::link, std::string("relative/page \"quoted\"")}});
    // Runs of spaces, a tab, "<", "&", a carriage return and U+2028 must survive the writer's
    // escaping.
    text.append("\n  spaced   out\twith <markup> & \r and \u2028 é 😀\n\n");
    // The HTML sample has no line spacing and two columns; the RTF sample has spacing 2 and three
    // columns.
    appendCentredParagraphAndTable(text, 0, 2);
    text.append("picture ");
    text.append(AttributedString::withAttachment({"photo.png", Data::fromString("\x89PNG\r\n")}));
    text.append(" end", {{AttributeName::font, Font{"Helvetica", 12, 0}}});
    return text;
}

// A text that uses every attribute the RTF form keeps.
AttributedString richSample() {
    const Font body{"Helvetica", 12, 0};
    AttributedString text("Plain ", {{AttributeName::font, body}});
    text.append("bold italic",
                {{AttributeName::font, Font{"Times New Roman", 13.5, Font::bold | Font::italic}}});
    text.append(" system", {{AttributeName::font, Font::system()}});
    text.append(" code\n", {{AttributeName::font, Font{"Menlo", 11, Font::monospace}}});
    text.append("colours", {{AttributeName::foregroundColor, Color(1, 0, 0)},
                            {AttributeName::backgroundColor, Color(0, 1, 0)},
                            {AttributeName::strokeColor, Color(0.2, 0.4, 0.6)}});
    text.append(" lines", {{AttributeName::underlineStyle, LineStyle::single},
                           {AttributeName::underlineColor, Color(0, 0, 1)}});
    text.append(" thick", {{AttributeName::underlineStyle, LineStyle::thick}});
    text.append(" double", {{AttributeName::underlineStyle, LineStyle::doubleLine},
                            {AttributeName::strikethroughStyle, LineStyle::doubleLine}});
    // Every line style and colour pair used here must come back exactly, the strikethrough colour
    // included.
    text.append(" struck", {{AttributeName::strikethroughStyle, LineStyle::single},
                            {AttributeName::strikethroughColor, Color(1, 1, 0)}});
    text.append("\nlink",
                {{AttributeName::link, *URL::parse("https://example.com/?q=%22x%22&r=1")}});
    text.append(" other", {{AttributeName::link, std::string("no url at all")}});
    text.append("\nspecial: \\ { } \t \u00A0 \u00AD \u2011 \u2028 é ß ∑ 漢字 😀 \f\n");
    appendCentredParagraphAndTable(text, 2, 3);
    text.append("picture ");
    text.append(AttributedString::withAttachment({"image.png", Data::fromString("\x89PNG\r\n")}));
    text.append(" file ");
    TextAttributes fileAttributes{{AttributeName::font, body}};
    // A file attachment with no data and braces in its name, which the writer must escape.
    text.append(AttributedString::withAttachment({"notes {1}.txt", Data()}));
    // Only " end" takes the body font; both attachments are appended without one.
    text.append(" end", fileAttributes);
    return text;
}

// The lambdas have no captures, so they convert to the function pointers TextFormat holds, and
// they call writeRTF with its other arguments left at their defaults.
const TextFormat formats[] = {
    {"HTMLFormatTest", "HTML", [](const AttributedString& text) { return writeHTML(text); },
     [](const Data& data, ErrorInfo* error) { return readHTML(data, error); }, htmlSample},
    {"RichTextFormatTest", "RTF", [](const AttributedString& text) { return writeRTF(text); },
     [](const Data& data, ErrorInfo* error) { return readRTF(data, error); }, richSample},
};

// The empty text and the leading empty lines check that nothing is added or lost at the edges.
void readsBackWhatItWrites(const TextFormat& format) {
    const AttributedString cases[] = {
        AttributedString(),
        AttributedString("just text"),
        AttributedString("two\nlines\n"),
        AttributedString("\n\ntwo empty lines before\n"),
        format.sample(),
    };
    for (const auto& original : cases) {
        const Data written = format.write(original);
        ErrorInfo error;
        const auto read = format.read(written, &error);
        ASSERT_TRUE(read) << error.logText() << "\n" << written.view();
        // Compares the whole attributed string, text and every run's attributes, against what was
        // written.
        EXPECT_EQ(*read, original) << written.view();
    }
}

// Texts with many distinct and repeated attribute sets, written and read back: each character
// keeps the set it was written with.
void readersGiveEachCharacterTheSetItWasWrittenWith(const TextFormat& format) {
    // distinct is how many sets the pool holds, characters how many characters the text has at
    // least.
    struct Case {
        const char* name;
        std::size_t distinct; // sets in the pool
        std::size_t characters;
        std::size_t runLength; // characters per run before the next set
        std::size_t stride;    // how far the pool index moves per run
    };
    const Case cases[] = {
        {"a run per character over five sets", 5, 3000, 1, 1},
        {"a run per character over many sets", 300, 3000, 1, 7},
        {"equal sets side by side", 40, 2000, 3, 0},
        {"long runs over many sets", 300, 6000, 17, 11},
        {"sets coming back after many others", 1000, 4000, 2, 1},
        // Text and runs that outgrow the heap into pages of their own, and a document of
        // megabytes, whose reader takes huge pages from the start.
        {"long runs", 5, 200000, 50000, 1},
        {"a run per character over megabytes", 5, 300000, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<TextAttributes> pool;
        // Set i has red channel i % 256 / 255, an underline when i / 256 is odd and a
        // strikethrough when i / 512 is odd: set 700 is red 188/255, not underlined, struck. Sets
        // below 1,024 are therefore all distinct.
        for (std::size_t i = 0; i < c.distinct; ++i) {
            TextAttributes set{
                {AttributeName::foregroundColor, Color(double(i % 256) / 255.0, 0, 0)}};
            if (i / 256 % 2 == 1) set.set(AttributeName::underlineStyle, LineStyle::single);
            if (i / 512 % 2 == 1) set.set(AttributeName::strikethroughStyle, LineStyle::single);
            pool.push_back(set);
        }
        AttributedString written;
        std::size_t set = 0;
        // Runs are always runLength characters long, so the text can end past characters: 6,000
        // characters in runs of 17 take 353 runs, 6,001 characters.
        for (std::size_t i = 0; i < c.characters; i += c.runLength) {
            std::string letters;
            for (std::size_t k = 0; k < c.runLength; ++k)
                letters += (i + k) % 61 == 60 ? '\n' : char('a' + (i + k) % 26);
            written.append(letters, pool[set]);
            // With stride 0 every run appends the same set, which tests equal sets side by side.
            set = (set + c.stride) % pool.size();
        }
        const auto read = format.read(format.write(written), nullptr);
        ASSERT_TRUE(read) << c.name;
        // Equal UTF-16 text makes the index loop valid for both strings.
        ASSERT_EQ(read->utf16(), written.utf16()) << c.name;
        for (std::size_t i = 0; i < written.length(); ++i) {
            const TextAttributes& want = written.attributesAt(i);
            const TextAttributes& got = read->attributesAt(i);
            // Only these three attributes are compared, so anything else the reader adds, such as
            // a font, is ignored.
            for (const auto name : {AttributeName::foregroundColor, AttributeName::underlineStyle,
                                    AttributeName::strikethroughStyle}) {
                const AttributeValue* wanted = want.find(name);
                const AttributeValue* have = got.find(name);
                ASSERT_EQ(bool(wanted), bool(have)) << c.name << " at " << i << ": " << name;
                if (wanted) {
                    ASSERT_EQ(*wanted, *have) << c.name << " at " << i;
                }
            }
        }
    }
}

const struct {
    const char* name;
    void (*run)(const TextFormat&);
} roundTrips[] = {
    {"ReadsBackWhatItWrites", readsBackWhatItWrites},
    {"ReadersGiveEachCharacterTheSetItWasWrittenWith",
     readersGiveEachCharacterTheSetItWasWrittenWith},
};

// A gtest test whose body runs one round-trip function on one format; format_ refers into formats,
// which lives for the whole program.
class RoundTrip : public ::testing::Test {
public:
    RoundTrip(const TextFormat& format, void (*run)(const TextFormat&))
        : format_(format), run_(run) {}
    void TestBody() override { run_(format_); }

private:
    const TextFormat& format_;
    void (*run_)(const TextFormat&);
};

// Every case for every format, before main runs them.
[[maybe_unused]] const bool registered = [] {
    // Runs during static initialization, after formats and roundTrips, which are defined above it,
    // so the tests exist before main lists them: 2 formats × 2 round trips give 4 tests. Each
    // factory call returns a new RoundTrip for gtest to own.
    for (const TextFormat& format : formats)
        for (const auto& roundTrip : roundTrips)
            ::testing::RegisterTest(format.suite, roundTrip.name, nullptr, nullptr, __FILE__,
                                    __LINE__, [&format, run = roundTrip.run]() -> ::testing::Test* {
                                        return new RoundTrip(format, run);
                                    });
    return true;
}();

} // namespace
} // namespace platform
