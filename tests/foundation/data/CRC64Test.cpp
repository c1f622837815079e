/*
 * Compares both CRC-64 functions, the plain update and the slicing one, with a bit-at-a-time
 * reference over known values, empty input, lengths near loop boundaries at sixteen alignments,
 * and random splits of one input. Both share one function pointer type, so every check loops over
 * the implementations table and names the one that failed.
 */
#include "foundation/data/CRC64.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string_view>
#include <vector>

namespace {

// One bit at a time, straight from the definition, sharing nothing with the code under test.
std::uint64_t crc64BitByBit(std::uint64_t crc, const std::uint8_t* bytes, std::size_t length) {
    // There is no initial or final inversion: the running value goes in and comes out as is, which
    // is why the empty string gives 0 and pieces chain by passing on the last result.
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0x95AC9329AC4BC9B5 : 0);
    }
    return crc;
}

using CRCFunction = std::uint64_t (*)(std::uint64_t, const void*, std::size_t);

const struct {
    const char* name;
    CRCFunction function;
} implementations[] = {{"crc64Update", OV::crc64Update},
                       {"crc64UpdateBySlicing", OV::crc64UpdateBySlicing}};

std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure repeats.
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

TEST(CRC64, KnownValues) {
    const struct {
        std::string_view text;
        std::uint64_t crc;
    } cases[] = {
        {"", 0},
        {"123456789", 0xE9C6D914C4B8D9CA},
    };
    for (const auto& implementation : implementations)
        for (const auto& c : cases)
            EXPECT_EQ(implementation.function(0, c.text.data(), c.text.size()), c.crc)
                << implementation.name << " of \"" << c.text << "\"";
}

// Zero bytes with a nonzero running value must give that value back unchanged.
TEST(CRC64, NothingMoreLeavesTheRunningValueAlone) {
    for (const auto& implementation : implementations)
        EXPECT_EQ(implementation.function(0x0123456789ABCDEF, "", 0), 0x0123456789ABCDEFu)
            << implementation.name;
}

// Lengths around every boundary of the word, block and stride loops, at every alignment,
// so that each path (tables, folding, the tails of both) is compared with the definition.
TEST(CRC64, AgreesWithTheDefinitionAtEveryLengthAndAlignment) {
    // The 16 extra bytes let the longest length start at any offset: 15 + 4096 = 4111 stays inside
    // the 4112 bytes.
    const std::vector<std::uint8_t> bytes = randomBytes(4096 + 16, 1);
    const std::size_t lengths[] = {1,   7,   8,   9,   15,  16,  17,  127,  128, 129,
                                   255, 256, 257, 271, 383, 384, 385, 1000, 4096};
    for (const auto& implementation : implementations)
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t length : lengths) {
                const std::uint8_t* start = bytes.data() + offset;
                EXPECT_EQ(implementation.function(0, start, length),
                          crc64BitByBit(0, start, length))
                    << implementation.name << " length " << length << " offset " << offset;
            }
}

TEST(CRC64, PiecesGiveTheChecksumOfTheWhole) {
    const std::vector<std::uint8_t> bytes = randomBytes(1 << 16, 2);
    const std::uint64_t whole = crc64BitByBit(0, bytes.data(), bytes.size());
    std::mt19937 generator(3);
    for (const auto& implementation : implementations)
        for (int trial = 0; trial < 20; ++trial) {
            std::uint64_t crc = 0;
            for (std::size_t at = 0; at < bytes.size();) {
                // Pieces run from 0 to 2999 bytes, the last one clipped to what is left; a
                // zero-length piece leaves crc alone and the loop ends once later pieces cover the
                // rest.
                const std::size_t piece =
                    std::min<std::size_t>(generator() % 3000, bytes.size() - at);
                crc = implementation.function(crc, bytes.data() + at, piece);
                at += piece;
            }
            // Chaining the pieces through the running value must match the reference over all
            // 65536 bytes.
            EXPECT_EQ(crc, whole) << implementation.name << " trial " << trial;
        }
}

} // namespace
