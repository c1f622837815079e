/*
 * Checks the text OV::HexDump writes: each line is the prefix, "xx " per byte, a two-space gap and
 * then the byte characters, with each missing byte of a short last line padded by three spaces.
 * dumpOf applies one case's settings to a fresh dump writing into a string stream.
 */
#include "foundation/data/HexDump.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

struct DumpCase {
    const char* name;
    std::string bytes;
    std::size_t maxLength;
    std::string linePrefix;
    std::uint32_t bytesPerLine;
    bool showChars;
    std::string expected;
};

std::string dumpOf(const DumpCase& c) {
    std::ostringstream out;
    OV::HexDump dump(out);
    dump.setLinePrefix(c.linePrefix);
    dump.setBytesPerLine(c.bytesPerLine);
    dump.setShowChars(c.showChars);
    dump.dump(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), c.maxLength);
    return out.str();
}

// Sixteen printable characters and four that aren't, built with an explicit length of 4 so the
// zero byte is kept.
const std::string twenty = std::string("Hello, hex dump!") + std::string("\x00\x7f\x80\xff", 4);
std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}

TEST(HexDump, WritesTheLinesOfTheTable) {
    const std::string line1 = "48 65 6c 6c 6f 2c 20 68 65 78 20 64 75 6d 70 21   Hello, hex dump!";
    // When the maximum cuts the data, "..." fills the next slot and the rest is blank, e.g. "..."
    // plus 45 spaces makes 16 slots of 3; 0 per line acts as 1, no character column also drops the
    // gap, and empty input still writes the prefix.
    const DumpCase cases[] = {
        {"two lines", twenty, 100, "", 16, true, line1 + "\n00 7f 80 ff " + blanks(36) + "  ...."},
        {"cut at the maximum", twenty, 16, "", 16, true, line1 + "\n..." + blanks(45) + "  "},
        {"cut before the first byte", "abc", 0, "", 4, true, "..." + blanks(9) + "  "},
        {"prefix on every line", twenty, 100, "> ", 16, true,
         "> " + line1 + "\n> 00 7f 80 ff " + blanks(36) + "  ...."},
        {"four per line", "abcdef", 100, "", 4, true,
         "61 62 63 64   abcd\n65 66 " + blanks(6) + "  ef"},
        {"zero per line is one", "ab", 100, "", 0, true, "61   a\n62   b"},
        {"exactly one line", "abcd", 100, "", 4, true, "61 62 63 64   abcd"},
        {"no character column", "abcdef", 100, "", 4, false, "61 62 63 64 \n65 66 " + blanks(6)},
        {"nothing", "", 100, "> ", 16, true, "> "},
        {"nothing, cut at zero", "", 0, "> ", 16, true, "> "},
    };
    for (const DumpCase& c : cases)
        EXPECT_EQ(dumpOf(c), c.expected) << c.name;
}

TEST(HexDump, ShowsOnlyTheClassicPrintableBytesAsThemselves) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    const std::string dumped = dumpOf({"all", all, 256, "", 256, true, ""});

    // 256 slots of "xx " take 768 characters and the gap 2 more, leaving exactly the 256-character
    // column.
    const std::string chars = dumped.substr(256 * 3 + 2);
    ASSERT_EQ(chars.size(), 256u);
    for (int byte = 0; byte < 256; ++byte) {
        // Only 0x20 through 0x7e show as themselves; every other byte, 0x7f and above included,
        // shows as a dot.
        const char expected = byte >= 0x20 && byte <= 0x7e ? static_cast<char>(byte) : '.';
        EXPECT_EQ(chars[byte], expected) << "byte " << byte;
    }
}

// A minimal OV::Bytes over a string, to reach the dump overload that takes a byte holder.
class StringBytes : public OV::Bytes {
public:
    explicit StringBytes(std::string text) : text_(std::move(text)) {}
    const std::uint8_t* bytes() const override {
        return reinterpret_cast<const std::uint8_t*>(text_.data());
    }
    std::size_t length() const override { return text_.size(); }

private:
    std::string text_;
};

TEST(HexDump, DumpsByteHolders) {
    std::ostringstream out;
    OV::HexDump dump(out);
    dump.setBytesPerLine(2);
    dump.dump(StringBytes("abc"), 2);
    // The maximum of 2 cuts "abc" after "ab", so the second line is "..." and one blank slot of
    // three spaces, then the gap with no characters.
    EXPECT_EQ(out.str(), "61 62   ab\n...     ");
}

} // namespace
