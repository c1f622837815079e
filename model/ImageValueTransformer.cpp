/*
 * Converts between platform::Image objects and their stored PNG bytes for the store.
 */
#include "model/ImageValueTransformer.h"

#include "platform/base/Data.h"
#include "platform/image/Image.h"

using platform::Data;
using platform::Image;

Data ImageValueTransformer::encode(const std::shared_ptr<const void>& object) const {
    const auto& image = *static_cast<const Image*>(object.get());
    // A failed encode stores empty data instead of reporting an error.
    return image.encode(platform::ImageFormat::png).value_or(Data());
}

std::shared_ptr<const void> ImageValueTransformer::decode(const Data& data) const {
    Image image = Image::decode(data);
    // Bytes that do not decode give null, which the store reads as no value.
    if (image.isNull()) return nullptr;
    return std::make_shared<const Image>(std::move(image));
}
