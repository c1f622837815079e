/*
 * Defines only the constructor, which moves the detached buffer into buffer_.
 */
#include "foundation/data/FlatBuffer.h"

#include <utility>

namespace OV {

FlatBuffer::FlatBuffer(flatbuffers::DetachedBuffer&& buffer) : buffer_(std::move(buffer)) {}

} // namespace OV
