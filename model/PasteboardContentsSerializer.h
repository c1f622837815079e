#pragma once

#include "foundation/data/FlatBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::store {
class ManagedObject;
}

namespace OV {

// Writes one stored application, list or clipping as its record (ClippingRecord.h) and
// estimates the record's size beforehand. A clipping names its list and application by
// reference texts that the reference function gives; the sync engine's function answers
// the global data ID of the object.
//
//     PasteboardContentsSerializer serializer([&](auto& object) { return globalID(object); });
//     std::unique_ptr<FlatBuffer> record = serializer.serializeObject(*clipping);
//
// Runs on the object's context queue.
class PasteboardContentsSerializer {
public:
    // Takes a PasteboardContentsList or a PasteboardContentsApp; an empty text means no
    // reference.
    using ReferenceFunction = std::function<std::string(platform::store::ManagedObject&)>;

    explicit PasteboardContentsSerializer(ReferenceFunction referenceFunction);
    virtual ~PasteboardContentsSerializer() = default;

    // The object must be a PasteboardContentsApp, a PasteboardContentsList or a
    // PasteboardContents. A clipping with a list or an application and an empty reference
    // function throws std::bad_function_call.
    std::unique_ptr<FlatBuffer> serializeObject(platform::store::ManagedObject& object);
    // Roughly the record's size: strings counted in UTF-16 units, data in bytes. The
    // builder starts with this much room.
    std::uint32_t estimateSizeOfObject(platform::store::ManagedObject& object);

private:
    ReferenceFunction referenceFunction_;
};

} // namespace OV
