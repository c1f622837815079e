#pragma once

// The roots of the values namespace OV passes around.
//
// `OV::Data` is the common base of texts, byte strings and clipping items, so that one list
// can own values of mixed kinds; code holding one tells the kinds apart by dynamic type.
// `OV::Bytes` is a read-only run of bytes: what the serializer produces, what the reader and
// the sync transport consume and what `OV::HexDump` prints. Hold byte holders through
// std::unique_ptr<OV::Bytes> or std::shared_ptr<OV::Bytes>.

#include <cstddef>
#include <cstdint>

namespace OV {

class Data {
public:
    // Pure so that only the concrete kinds can be made.
    virtual ~Data() = 0;
};

inline Data::~Data() = default;

class Bytes : public Data {
public:
    // The first byte, or null when there are no bytes to give. The bytes stay valid and
    // unchanged for as long as the object lives; never read past length(), and treat null
    // as data that could not be had.
    virtual const std::uint8_t* bytes() const = 0;
    virtual std::size_t length() const = 0;
};

} // namespace OV
