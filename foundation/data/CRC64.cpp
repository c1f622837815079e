#include "foundation/data/CRC64.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace OV {
namespace {

// The polynomial's low 64 coefficients (x^64 is implied), in the usual order and reflected.
constexpr std::uint64_t polynomial = 0xAD93D23594C935A9;
constexpr std::uint64_t reflectedPolynomial = 0x95AC9329AC4BC9B5;

constexpr std::uint64_t reflect64(std::uint64_t value) {
    std::uint64_t reflected = 0;
    for (int bit = 0; bit < 64; ++bit, value >>= 1)
        reflected = (reflected << 1) | (value & 1);
    return reflected;
}
static_assert(reflect64(polynomial) == reflectedPolynomial);

// tables[k][b]: the checksum contribution of byte b followed by k zero bytes, so that eight
// bytes are folded in with eight independent lookups.
using SlicingTables = std::array<std::array<std::uint64_t, 256>, 8>;

constexpr SlicingTables makeSlicingTables() {
    SlicingTables tables{};
    for (std::uint64_t byte = 0; byte < 256; ++byte) {
        std::uint64_t value = byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ ((value & 1) ? reflectedPolynomial : 0);
        tables[0][byte] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = tables[0][tables[k - 1][byte] & 0xFF] ^ (tables[k - 1][byte] >> 8);
    return tables;
}

constexpr SlicingTables slicingTables = makeSlicingTables();

std::uint64_t loadLittleEndian64(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

#if defined(__x86_64__)

// Folding: a 128-bit block B standing D bits before a later block is worth B * x^D modulo
// the polynomial there. With B's first 64 bits L and last 64 bits H (reflected, so L holds
// the higher powers), B * x^D = L * x^(64+D) + H * x^D; each product is one carry-less
// multiplication of a half by a 64-bit constant x^n mod P. A reflected product comes out
// one bit position short, which the constants make up by using n - 1.
constexpr std::uint64_t xPowerModPolynomial(unsigned exponent) {
    std::uint64_t remainder = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        const bool carry = remainder >> 63;
        remainder <<= 1;
        if (carry) remainder ^= polynomial;
    }
    return remainder;
}

struct FoldConstants {
    std::uint64_t low;  // multiplies L
    std::uint64_t high; // multiplies H
};

constexpr FoldConstants foldConstants(unsigned distanceBits) {
    return {reflect64(xPowerModPolynomial(64 + distanceBits - 1)),
            reflect64(xPowerModPolynomial(distanceBits - 1))};
}

constexpr std::size_t lanes = 8; // blocks in flight, enough to hide the multiplier's latency
constexpr std::size_t blockSize = 16;
constexpr std::size_t stride = lanes * blockSize;

// fold[j]: moves a block forward by j + 1 blocks.
constexpr auto laneFoldConstants = [] {
    std::array<FoldConstants, lanes> constants{};
    for (unsigned j = 0; j < lanes; ++j)
        constants[j] = foldConstants(128 * (j + 1));
    return constants;
}();

__attribute__((target("pclmul"))) inline __m128i fold(__m128i block, FoldConstants constants) {
    const __m128i multipliers = _mm_set_epi64x(static_cast<long long>(constants.high),
                                               static_cast<long long>(constants.low));
    return _mm_xor_si128(_mm_clmulepi64_si128(block, multipliers, 0x00),
                         _mm_clmulepi64_si128(block, multipliers, 0x11));
}

__attribute__((target("pclmul"))) inline __m128i load(const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Needs at least one stride. Folds everything but the last partial block into one block
// that leaves the same remainder, then finishes that block and the rest with tables.
__attribute__((target("pclmul"))) std::uint64_t
crc64ByFolding(std::uint64_t crc, const std::uint8_t* bytes, std::size_t length) {
    __m128i lane[lanes];
    for (std::size_t j = 0; j < lanes; ++j)
        lane[j] = load(bytes + j * blockSize);
    // A running value is the same as those bits added to the first eight bytes.
    lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi64_si128(static_cast<long long>(crc)));
    bytes += stride;
    length -= stride;

    const FoldConstants strideFold = laneFoldConstants[lanes - 1];
    for (; length >= stride; bytes += stride, length -= stride)
        for (std::size_t j = 0; j < lanes; ++j)
            lane[j] = _mm_xor_si128(fold(lane[j], strideFold), load(bytes + j * blockSize));

    __m128i block = lane[lanes - 1];
    for (std::size_t j = 0; j + 1 < lanes; ++j)
        block = _mm_xor_si128(block, fold(lane[j], laneFoldConstants[lanes - 2 - j]));
    for (; length >= blockSize; bytes += blockSize, length -= blockSize)
        block = _mm_xor_si128(fold(block, laneFoldConstants[0]), load(bytes));

    alignas(16) std::uint8_t folded[blockSize];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), block);
    return crc64UpdateBySlicing(crc64UpdateBySlicing(0, folded, blockSize), bytes, length);
}

#endif

} // namespace

std::uint64_t crc64UpdateBySlicing(std::uint64_t crc, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    const auto& t = slicingTables;
    for (; length >= 8; p += 8, length -= 8) {
        crc ^= loadLittleEndian64(p);
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^
              t[4][(crc >> 24) & 0xFF] ^ t[3][(crc >> 32) & 0xFF] ^ t[2][(crc >> 40) & 0xFF] ^
              t[1][(crc >> 48) & 0xFF] ^ t[0][crc >> 56];
    }
    for (; length > 0; ++p, --length)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool crc64FoldingAvailable() {
#if defined(__x86_64__)
    static const bool available = __builtin_cpu_supports("pclmul");
    return available;
#else
    return false;
#endif
}

std::uint64_t crc64Update(std::uint64_t crc, const void* bytes, std::size_t length) {
#if defined(__x86_64__)
    // Below two strides the setup costs more than the tables would.
    if (length >= 2 * stride && crc64FoldingAvailable())
        return crc64ByFolding(crc, static_cast<const std::uint8_t*>(bytes), length);
#endif
    return crc64UpdateBySlicing(crc, bytes, length);
}

} // namespace OV
