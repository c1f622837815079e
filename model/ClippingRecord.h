#pragma once

// The record that carries one stored application, list or clipping to the user's other
// machines: a flatbuffers buffer of the schema ClippingRecord.fbs (root SerializedObject,
// no file identifier, no size prefix). PasteboardContentsSerializer writes it and
// PasteboardContentsDeserializer reads it.

#include "model/ClippingRecord_generated.h"

#include <cstdint>

namespace OV::Record {

// The format number every record written carries; a reader refuses higher ones.
inline constexpr std::uint16_t currentFormat = 1;

} // namespace OV::Record
