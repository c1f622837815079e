#include "foundation/ui_support/ImageExtras.h"

#include "foundation/ui_support/AppHelpers.h"

namespace OV {

using platform::Image;
using platform::ImageFormat;

Image imageWithinSize(const Image& image, platform::Size size) {
    const platform::Size imageSize = image.size();
    if (image.isNull() || (imageSize.width <= size.width && imageSize.height <= size.height))
        return image;
    // A box without area fits no image: the fitted size is zero, which gives the null image.
    return image.scaledToSize(sizeFittingWithin(imageSize, size));
}

bool hasSameTIFFDataAs(const Image& image, const Image& other) {
    if (image.isNull()) return false;
    if (image.isSameImageAs(other)) return true;
    if (other.isNull()) return false;
    const std::optional<platform::Data> tiff = image.encode(ImageFormat::tiff);
    const std::optional<platform::Data> otherTIFF = other.encode(ImageFormat::tiff);
    return tiff && otherTIFF && *tiff == *otherTIFF;
}

} // namespace OV
