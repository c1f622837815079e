#include "foundation/data/ByteBuffer.h"

#include "foundation/runtime/Error.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace OV {

namespace {

// No allocator hands out more than this; asking would only fail (or, under a sanitizer, stop
// the program).
constexpr std::size_t largestAllocation = std::size_t(PTRDIFF_MAX);

} // namespace

ByteBuffer::ByteBuffer(const void* bytes, std::size_t length)
    : buffer_(length <= largestAllocation ? new (std::nothrow) std::uint8_t[length] : nullptr),
      length_(length) {
    assert(length > 0 && "No zero-length ByteBuffer allowed");
    if (!buffer_)
        throw Error("Can't create new ByteBuffer with " + std::to_string(length) + " bytes", 0);
    if (bytes) std::memcpy(buffer_.get(), bytes, length);
}

} // namespace OV
