// What the CRC-64 costs: crc64Update (folding where the processor has carry-less
// multiplication) and its table form, slicing by eight, against the textbook loop of one
// table lookup per byte and against memcpy of the same buffer, the speed of memory itself.
// Buffers of 1 MiB (in cache) and 64 MiB (from memory).

#include "foundation/data/CRC64.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> randomBuffer(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937_64 generator(42);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// The one-byte table is the checksum of each single byte.
std::array<std::uint64_t, 256> byteTable() {
    std::array<std::uint64_t, 256> table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        table[byte] = OV::crc64UpdateBySlicing(0, &b, 1);
    }
    return table;
}

std::uint64_t crc64ByteAtATime(const std::uint8_t* bytes, std::size_t length) {
    static const std::array<std::uint64_t, 256> table = byteTable();
    std::uint64_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

template <typename Checksum> void runChecksum(benchmark::State& state, Checksum checksum) {
    const auto bytes = randomBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(checksum(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CRC64Update(benchmark::State& state) {
    state.SetLabel(OV::crc64FoldingAvailable() ? "folding" : "slicing");
    runChecksum(state, [](const std::uint8_t* bytes, std::size_t length) {
        return OV::crc64Update(0, bytes, length);
    });
}

void BM_CRC64Slicing(benchmark::State& state) {
    runChecksum(state, [](const std::uint8_t* bytes, std::size_t length) {
        return OV::crc64UpdateBySlicing(0, bytes, length);
    });
}

void BM_CRC64ByteAtATime(benchmark::State& state) {
    runChecksum(state, crc64ByteAtATime);
}

void BM_Memcpy(benchmark::State& state) {
    const auto source = randomBuffer(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t oneMiB = 1 << 20;
constexpr std::int64_t sixtyFourMiB = 64 << 20;

BENCHMARK(BM_CRC64Update)->Arg(oneMiB)->Arg(sixtyFourMiB);
BENCHMARK(BM_CRC64Slicing)->Arg(oneMiB)->Arg(sixtyFourMiB);
BENCHMARK(BM_CRC64ByteAtATime)->Arg(oneMiB)->Arg(sixtyFourMiB);
BENCHMARK(BM_Memcpy)->Arg(oneMiB)->Arg(sixtyFourMiB);

} // namespace
