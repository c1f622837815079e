/*
 * Image keeps its pixels in one shared, immutable QImage (Image::Pixels), made only through
 * QtImage::image, which turns a null QImage into the null Image. decode reads the bytes in place
 * through QImageReader; scaledToSize turns fractional sides into whole pixels with pixelCount
 * before Qt's smooth scaling; encode sends GIF to GifEncoder and every other format through
 * QImageWriter into an in-memory buffer. Failures fill the ErrorInfo with ImageErrorDomain and the
 * cannot-decode or cannot-encode code.
 */
#include "platform/image/Image.h"

#include "platform/base/ErrorInfo.h"
#include "platform/image/GifEncoder.h"
#include "platform/image/QtImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

namespace platform {
namespace {

std::string text(const QString& qText) {
    return qText.toStdString();
}

// The pixels of a side asked for, or 0 when no image can have that side.
int pixelCount(double side) {
    // NaN, infinities, zero and negative sides all give 0.
    if (!std::isfinite(side) || side <= 0) return 0;
    const double rounded = std::round(side);
    // A rounded side at or past INT_MAX can't be cast to int; below that, 0.4 rounds to 0 and is
    // lifted to 1, and 2.5 rounds away from zero to 3.
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return 0;
    return std::max(1, static_cast<int>(rounded));
}

// GIF has no Qt writer, so it gets nullptr; encode hands GIF to encodeGif before this is ever
// asked.
const char* qtFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "png";
    case ImageFormat::jpeg:
        return "jpeg";
    case ImageFormat::tiff:
        return "tiff";
    case ImageFormat::bmp:
        return "bmp";
    case ImageFormat::gif:
        break;
    }
    return nullptr;
}

std::optional<Data> encodeGif(const QImage& image, ErrorInfo* error) {
    // Format_ARGB32 is unpremultiplied 0xAARRGGBB in native 32-bit words, the layout
    // GifEncoder::encode takes; `argb` lives until encode returns, keeping constBits valid.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode,
                       "The image could not be converted for GIF.");
        return std::nullopt;
    }
    // 32-bit rows need no padding, so the pixels lie in one run.
    assert(argb.bytesPerLine() == argb.width() * 4);
    return GifEncoder::encode(reinterpret_cast<const std::uint32_t*>(argb.constBits()),
                              argb.width(), argb.height(), error);
}

} // namespace

Image Image::decode(const Data& data, ErrorInfo* error) {
    // The buffer reads the bytes in place; `data` outlives the reader.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.bytes()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns the picture as its orientation tag says before it is returned.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                       "The data is not an image that can be read: " + text(reader.errorString()) +
                           ".");
        return {};
    }
    return QtImage::image(std::move(image));
}

Size Image::size() const {
    if (!pixels_) return {};
    return {static_cast<double>(pixels_->image.width()),
            static_cast<double>(pixels_->image.height())};
}

Image Image::scaledToSize(Size size) const {
    const int width = pixelCount(size.width);
    const int height = pixelCount(size.height);
    if (!pixels_ || width == 0 || height == 0) return {};
    return QtImage::image(
        pixels_->image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

std::optional<Data> Image::encode(ImageFormat format, ErrorInfo* error) const {
    if (!pixels_) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode,
                       "There is no image to write.");
        return std::nullopt;
    }
    if (format == ImageFormat::gif) return encodeGif(pixels_->image, error);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormatName(format));
    if (!writer.write(pixels_->image)) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode,
                       "The image could not be written as " + std::string(qtFormatName(format)) +
                           ": " + text(writer.errorString()) + ".");
        return std::nullopt;
    }
    // The buffer's bytes are copied out, since `bytes` dies with this call.
    return Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace platform
