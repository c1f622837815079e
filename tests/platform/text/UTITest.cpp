/*
 * Tests the UTI helpers: decoding dynamic identifiers back to their text, rejecting identifiers
 * that are not dynamic or are malformed, kind checks, extension lookups, typing file URLs, and the
 * conformance self-test. A local encoder builds dynamic identifiers from any bytes, so decoding
 * can be round-tripped on text chosen by the test. LogCapture collects log lines while it lives.
 * This lets the tests require that a successful decode logs nothing and that each failure logs
 * exactly the expected message.
 */
#include "platform/text/UTI.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using platform::decodedDynamicUTI;

// Spells bytes in the five-bit symbols of dynamic identifiers, zero bits filling the last.
std::string dynamicIdentifierOf(std::string_view text) {
    constexpr std::string_view alphabet = "abcdefghkmnpqrstuvwxyz0123456789";
    // Every identifier starts with the five-character prefix that the decoder skips.
    std::string identifier = "dyn.a";
    unsigned accumulator = 0;
    int bits = 0;
    for (unsigned char byte : text) {
        // The new byte goes below the bits still pending. For example, for the single byte 0x61,
        // bits becomes 8 and the inner loop emits the top five bits 01100 (12, 'q'), which leaves
        // three bits pending.
        accumulator = (accumulator << 8) | byte;
        for (bits += 8; bits >= 5; bits -= 5)
            identifier += alphabet[(accumulator >> (bits - 5)) & 31];
        // Masking off the emitted bits keeps fewer than five pending bits, so the shift by eight
        // never overflows the unsigned accumulator.
        accumulator &= (1u << bits) - 1;
    }
    // One to four leftover bits are shifted to the top of a last group and padded with zeros.
    // Continuing the 0x61 example, the pending bits 001 become 00100 (4, 'e'), giving "dyn.aqe".
    if (bits > 0) identifier += alphabet[(accumulator << (5 - bits)) & 31];
    return identifier;
}

// Listed identifiers decode to their text, and the prefix matches in any letter case. A lone 'a'
// after the prefix is five zero padding bits and decodes to empty text. Encoder output round-trips
// for ASCII, multibyte UTF-8 including a four-byte emoji, and digits.
TEST(UTI, DynamicIdentifiersDecodeToTheirText) {
    const struct {
        std::string_view identifier;
        std::string text;
    } cases[] = {
        {"dyn.ah62d4rv4gk8zavcgea", "?0=6:2=PDF "},
        {"dyn.ah62d4qmxhk4d425try1g44pdsm11g55gsu1ek2pyqfh0e4xfqr4a",
         "?0=13:4=com.microsoft.DataObject"},
        {"DYN.Ah62d4rv4gk8zavcgea", "?0=6:2=PDF "}, // the prefix in any case
        {"dyn.aa", ""},
    };
    // One capture spans every decode below, so the final check requires that no successful decode
    // logged anything.
    LogCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(decodedDynamicUTI(c.identifier), c.text) << c.identifier;

    for (std::string text : {"?0=6:4=PICT", "1=ext", "\u00fcnic\u00f6de \U0001F600", "12345"})
        EXPECT_EQ(decodedDynamicUTI(dynamicIdentifierOf(text)), text) << text;
    EXPECT_TRUE(log.lines().empty());
}

// A non-dynamic identifier, a too-short one and invalid UTF-8 all give nothing without logging. A
// symbol outside the alphabet logs that character. Nonzero padding logs the count and value of the
// leftover bits: changing the last symbol of a valid identifier from 'a' to 'b' sets one padding
// bit, so it logs "2 leftover bits: 1".
TEST(UTI, OtherIdentifiersAndBrokenEncodingsGiveNothing) {
    const struct {
        std::string identifier;
        std::vector<std::string> log;
    } cases[] = {
        {"public.png", {}},
        {"dyn.a", {}}, // too short to carry anything
        {"dyn.ah62i4rv", {"unrecognized encoded character: i"}},
        {"dyn.ah62d4ro", {"unrecognized encoded character: o"}},
        {"dyn.ah62\u00e94", {"unrecognized encoded character: \u00e9"}},
        {"dyn.ab", {"5 leftover bits: 1"}},
        {"dyn.ah62d4rv4gk8zavcgeb", {"2 leftover bits: 1"}},
        {dynamicIdentifierOf("\xff\xfe"), {}},     // no UTF-8
        {dynamicIdentifierOf("\xed\xa0\x80"), {}}, // an encoded surrogate is no UTF-8 either
        // Only the first five characters are skipped, wherever "dyn.a" stands.
        {"com.example.dyn.ah62d4rv4gk8zavcgea", {"unrecognized encoded character: l"}},
    };
    for (const auto& c : cases) {
        // A fresh capture per case pins the exact log lines of that case alone.
        LogCapture log;
        EXPECT_EQ(decodedDynamicUTI(c.identifier), std::nullopt) << c.identifier;
        EXPECT_EQ(log.lines(), c.log) << c.identifier;
    }
}

// Kind checks treat a dynamic identifier as no image. Extension lookup accepts the upper-case
// "MOV" and gives nothing for an unknown extension.
TEST(UTI, KindsOfTypes) {
    EXPECT_TRUE(platform::isImageUTI("public.png"));
    EXPECT_TRUE(platform::isImageUTI("com.apple.pict"));
    EXPECT_FALSE(platform::isImageUTI("public.utf8-plain-text"));
    EXPECT_TRUE(platform::isTextUTI("public.html"));
    EXPECT_TRUE(platform::isTextUTI("public.python-script"));
    EXPECT_FALSE(platform::isTextUTI("com.adobe.pdf"));
    EXPECT_TRUE(platform::isMovieUTI("public.mpeg-4"));
    EXPECT_FALSE(platform::isMovieUTI("public.image"));
    EXPECT_FALSE(platform::isImageUTI("dyn.ah62d4rv4gk8zavcgea"));

    EXPECT_EQ(platform::preferredFileExtensionOfUTI("public.jpeg"), "jpeg");
    EXPECT_EQ(platform::UTIOfFileExtension("MOV"), "com.apple.quicktime-movie");
    EXPECT_EQ(platform::UTIOfFileExtension("unknown-extension"), std::nullopt);
}

// UTIOfFileAtURL asks the file system, so a missing file or a non-file URL gives nothing.
// UTIOfFileURL falls back on the path's extension, so a missing "missing.jpg" and a web URL still
// get a type. An existing file without an extension reads as public.data.
TEST(UTI, TypesOfFileURLs) {
    const ScratchFolder folder;
    const auto url = [&](const std::string& name) { return platform::URL::fileURL(folder / name); };
    folder.writeFile("notes", "x");
    folder.writeFile("shot.png", "x");
    const auto web = *platform::URL::parse("https://example.com/shot.png");

    const struct {
        platform::URL url;
        std::optional<std::string> atURL;
        std::optional<std::string> ofURL;
    } cases[] = {
        {platform::URL::fileURL(folder.path(), true), "public.folder", "public.folder"},
        {url("shot.png"), "public.png", "public.png"},
        {url("notes"), "public.data", "public.data"},
        {url("missing.jpg"), std::nullopt, "public.jpeg"}, // the extension still speaks
        {url("missing"), std::nullopt, std::nullopt},
        {web, std::nullopt, "public.png"},
        {*platform::URL::parse("mailto:someone"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::UTIOfFileAtURL(c.url), c.atURL) << c.url.absoluteString();
        EXPECT_EQ(platform::UTIOfFileURL(c.url), c.ofURL) << c.url.absoluteString();
    }
}

// The self-test logs a header for each parent type, then one line per checked type ending in "? 1"
// or "? 0". The test pins the first and last lines and a few in between, and requires that no line
// contains ERROR.
TEST(UTI, ConformanceSelfTestLogsEachAnswerAndFindsNoDisagreement) {
    LogCapture log;
    platform::verifyConformance();
    const std::vector<std::string> lines = log.lines();
    const auto logged = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "-------- Test UTI conformance to public.image --------");
    EXPECT_TRUE(logged("UTI test: com.apple.pict is public.image? 1"));
    EXPECT_TRUE(logged("-------- Test UTI conformance to public.text --------"));
    EXPECT_TRUE(logged("UTI test: public.vcard is public.text? 1"));
    EXPECT_TRUE(logged("UTI test: com.apple.applescript.script is public.text? 0"));
    EXPECT_TRUE(logged("-------- Test UTI conformance to public.movie --------"));
    EXPECT_EQ(lines.back(), "UTI test: public.avi is public.movie? 1");
    for (const auto& line : lines)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

} // namespace
