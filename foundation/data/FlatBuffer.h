#pragma once

// The finished buffer of a flatbuffers builder as OV::Bytes: the serialized clipping record
// travels in this form. Build with `OV::FlatBuffer(builder.Release())`; the buffer is freed
// through its own allocator when the object dies.

#include "foundation/data/Bytes.h"

#include <flatbuffers/flatbuffers.h>

namespace OV {

class FlatBuffer : public Bytes {
public:
    // Takes the buffer over; `buffer` is left empty.
    explicit FlatBuffer(flatbuffers::DetachedBuffer&& buffer);

    const std::uint8_t* bytes() const override { return buffer_.data(); }
    std::size_t length() const override { return buffer_.size(); }

private:
    flatbuffers::DetachedBuffer buffer_;
};

} // namespace OV
