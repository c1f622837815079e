/*
 * Moves QImages into Image's shared Pixels and hands them back; null maps to null either way.
 */
#include "platform/image/QtImage.h"

namespace platform {

Image QtImage::image(QImage image) {
    if (image.isNull()) return {};
    return Image(std::make_shared<const Image::Pixels>(Image::Pixels{std::move(image)}));
}

QImage QtImage::qImage(const Image& image) {
    return image.pixels_ ? image.pixels_->image : QImage();
}

} // namespace platform
