/*
 * Tests an immutable byte buffer that either copies the bytes it is given or adopts bytes kept
 * alive by a shared owner. Parts of adopted data keep that owner alive. Equality compares content,
 * subranges are clipped to the end, and Base64 encoding is paired with strict decoding.
 */
#include "platform/base/Data.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Data;

TEST(Data, HoldsACopyOfTheBytes) {
    std::string source = "clipping";
    Data data(source.data(), source.size());
    // Changing the source afterwards leaves the Data alone, which shows it holds its own copy.
    source[0] = 'X';
    EXPECT_EQ(data.view(), "clipping");
    EXPECT_EQ(data.size(), 8u);
    EXPECT_FALSE(data.empty());
    EXPECT_EQ(data, Data::fromString("clipping"));
    EXPECT_NE(data, Data::fromString("clippinG"));
    EXPECT_NE(data, Data::fromString("clip"));
}

TEST(Data, EmptyDataHasUsableBytesPointer) {
    Data empty;
    EXPECT_TRUE(empty.empty());
    // bytes() is not null even when there are no bytes.
    EXPECT_NE(empty.bytes(), nullptr);
    EXPECT_EQ(empty, Data::fromString(""));
    // Equality is by content only, so every empty form compares equal.
    EXPECT_EQ(empty, Data(std::vector<std::uint8_t>{}));
}

TEST(Data, EmbeddedZerosCount) {
    const char bytes[] = {'a', '\0', 'b'};
    Data data(bytes, sizeof bytes);
    EXPECT_EQ(data.size(), 3u);
    // The zero byte is part of the content, so three bytes differ from the single "a".
    EXPECT_NE(data, Data::fromString("a"));
}

TEST(Data, SubdataCutsAtTheEnd) {
    Data data = Data::fromString("0123456789");
    // A range past the end is clipped, e.g. 8 + 5 asks beyond the 10 bytes and yields the two that
    // are there. A start at or past the end gives empty data, and SIZE_MAX as the length takes the
    // rest.
    struct Case {
        std::size_t location, length;
        std::string expected;
    } cases[] = {
        {0, 10, "0123456789"},
        {2, 3, "234"},
        {8, 5, "89"},
        {10, 1, ""},
        {11, 2, ""},
        {3, 0, ""},
        {0, SIZE_MAX, "0123456789"},
        {5, SIZE_MAX, "56789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data.subdata(c.location, c.length).view(), c.expected)
            << c.location << "+" << c.length;
    }
    // A part of a part counts from the part's own start.
    EXPECT_EQ(data.subdata(2, 6).subdata(1, 3).view(), "345");
    // subdata(2, 6) is "234567"; 100 bytes from its index 4 clip to "67".
    EXPECT_EQ(data.subdata(2, 6).subdata(4, 100).view(), "67");
}

// Adopted bytes are used where they are, and their owner goes with the last Data (a part
// included) that shows them; empty adopted data lets its owner go at once.
TEST(Data, AdoptedBytesStayWithTheirOwnerUntilTheLastCopyGoes) {
    bool released = false;
    auto buffer = std::make_shared<std::string>("reply header|payload");
    // The deleter captures buffer, so the string lives until the owner is released. It also sets
    // released, which shows when the last holder went.
    std::shared_ptr<const void> owner(buffer.get(), [&, buffer](const void*) { released = true; });
    // Offset 13 skips "reply header|", leaving the 7 bytes of "payload".
    const char* payload = buffer->data() + 13;
    Data part;
    {
        Data data = Data::adopt(payload, 7, std::move(owner));
        EXPECT_EQ(data.bytes(), reinterpret_cast<const std::uint8_t*>(payload)) << "copied";
        EXPECT_EQ(data.view(), "payload");
        // The part keeps the owner alive after data goes out of scope.
        part = data.subdata(3, 4);
    }
    EXPECT_FALSE(released);
    EXPECT_EQ(part.view(), "load");
    // Assigning an empty Data drops the last holder, which runs the deleter.
    part = Data();
    EXPECT_TRUE(released);

    bool emptyReleased = false;
    // Adopting zero bytes releases the owner at once instead of holding it.
    const Data empty = Data::adopt(
        payload, 0,
        std::shared_ptr<const void>(payload, [&](const void*) { emptyReleased = true; }));
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(emptyReleased);
}

// Inputs of 0 to 6 bytes cover each remainder modulo 3: one leftover byte gets two '=' and two
// leftover bytes get one. Bytes outside ASCII and a zero byte are covered too.
TEST(Data, Base64RoundTripsEveryTailLength) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
    };
    for (const auto& c : cases) {
        Data data = Data::fromString(c.bytes);
        EXPECT_EQ(data.base64Encoded(), c.text);
        auto decoded = Data::fromBase64(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(*decoded, data) << c.text;
    }
}

TEST(Data, Base64RejectsMalformedText) {
    // Rejected are wrong or missing padding, padding before data, characters outside the alphabet,
    // spaces and newlines. So are "Zh==" and "Zm9=", whose unused low bits aren't zero.
    for (const char* text :
         {"Zg=", "Zg", "Z===", "=Zg=", "Zg=a", "Zm9v!A==", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n"}) {
        EXPECT_FALSE(Data::fromBase64(text)) << text;
    }
}

} // namespace
