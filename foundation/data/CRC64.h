#pragma once

// The CRC-64 that tells clipping contents apart: the Jones polynomial processed least
// significant bit first, starting from 0 with no final inversion (the parameter set known
// as CRC-64/REDIS; "123456789" checks as 0xE9C6D914C4B8D9CA). It detects changed data; it
// is no defence against someone crafting a collision.
//
//     std::uint64_t crc = OV::crc64Update(0, data.bytes(), data.size());
//     // Data in pieces: the running value of one call goes into the next.
//     crc = OV::crc64Update(OV::crc64Update(0, head, headLength), tail, tailLength);
//
// Both functions give the same values; crc64Update is the one to call.

#include <cstddef>
#include <cstdint>

namespace OV {

// The checksum of `length` more bytes after `crc`; `crc` itself when length is 0. On
// processors with carry-less multiplication, long runs fold 128 bytes a step and the speed
// approaches that of copying memory; everything else goes through crc64UpdateBySlicing.
std::uint64_t crc64Update(std::uint64_t crc, const void* bytes, std::size_t length);

// The portable form: eight table lookups per eight bytes.
std::uint64_t crc64UpdateBySlicing(std::uint64_t crc, const void* bytes, std::size_t length);

// Whether crc64Update folds with carry-less multiplication on this processor.
bool crc64FoldingAvailable();

} // namespace OV
