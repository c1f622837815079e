#pragma once

#include "platform/base/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

class Data;
struct ErrorInfo;

// The file formats Image writes.
enum class ImageFormat { png, jpeg, tiff, gif, bmp };

// The domain and codes of Image's failures.
inline constexpr char ImageErrorDomain[] = "platform.image";
inline constexpr std::int64_t ImageErrorCannotDecode = 1;
inline constexpr std::int64_t ImageErrorCannotEncode = 2;

// A bitmap image: the pixels of a PNG, JPEG, TIFF, GIF, BMP or other image
// file, written back in one of the ImageFormat formats, or scaled to another size. Icons of
// applications and lists, image clippings and thumbnails are Images.
//
// An Image is an immutable value; copies share one set of pixels, so passing it by value is
// cheap, and isSameImageAs() tells whether two values are copies of one image (the "same
// object" of the code that compares icons). The default Image is the null image, which
// stands for "no image"; every other Image has at least one pixel each way.
//
// Sizes are in pixels, one pixel to the point. Qt's QImage does the work (QtImage.h is the
// bridge for the Qt interface code); it needs no display and no Qt application object, and
// Images may be used on any thread.
//
//     platform::ErrorInfo error;
//     platform::Image icon = platform::Image::decode(pngData, &error);
//     if (icon.isNull()) log(error.logText());
//     std::optional<platform::Data> tiff = icon.encode(platform::ImageFormat::tiff);
class Image {
public:
    Image() = default;

    // The first image of a file's bytes, in any format the installed image plugins read,
    // turned the way its EXIF orientation says. The null image, with `error` filled, when the
    // bytes are not an image that can be read.
    static Image decode(const Data& data, ErrorInfo* error = nullptr);

    bool isNull() const { return !pixels_; }
    // Width and height in pixels; zero for the null image.
    Size size() const;

    // A copy scaled, smoothly, to the size rounded to whole pixels. A side that would round
    // to 0 gets 1 pixel; the null image comes back when a side asked for is not above 0 (or
    // not a finite number), since no image has that size, and when the image is null.
    Image scaledToSize(Size size) const;

    // The image written as a file of the format: PNG, JPEG (quality 75, without alpha), TIFF
    // (uncompressed), GIF (see GifEncoder.h) or BMP. Encoding the same pixels gives the same
    // bytes each time. nullopt, with `error` filled, when the image is null or cannot be
    // written in that format.
    std::optional<Data> encode(ImageFormat format, ErrorInfo* error = nullptr) const;

    // Whether both are copies of one image (two null images count as one).
    bool isSameImageAs(const Image& other) const { return pixels_ == other.pixels_; }

private:
    friend class QtImage;
    struct Pixels;

    explicit Image(std::shared_ptr<const Pixels> pixels) : pixels_(std::move(pixels)) {}

    std::shared_ptr<const Pixels> pixels_;
};

} // namespace platform
