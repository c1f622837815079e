#pragma once

// Bytes in a buffer of their own, copied from somewhere that won't last (a statement row,
// a reply of the display server), or left for the caller to fill.
//
//     auto data = std::make_unique<OV::ByteBuffer>(row.blob(9).data(), row.blob(9).size());
//     OV::ByteBuffer scratch(nullptr, 16);   // 16 bytes of unspecified content
//     std::memcpy(scratch.mutableBytes(), source, 16);

#include "foundation/data/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace OV {

class ByteBuffer : public Bytes {
public:
    // Allocates `length` bytes and copies `bytes` into them when not null. A length of 0 is
    // a caller's error (asserted). Throws OV::Error when the allocation fails.
    ByteBuffer(const void* bytes, std::size_t length);

    const std::uint8_t* bytes() const override { return buffer_.get(); }
    std::size_t length() const override { return length_; }
    std::uint8_t* mutableBytes() { return buffer_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t length_;
};

} // namespace OV
