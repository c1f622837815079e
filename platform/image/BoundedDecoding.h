#pragma once

#include "platform/base/Data.h"
#include "platform/base/Geometry.h"
#include "platform/image/Image.h"
#include "platform/image/PDFPreview.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct ErrorInfo;

// Decoding of pictures that come from outside (clippings, web pages, files) under bounds,
// so that one hostile file can't make the program allocate gigabytes: the image's size is
// read from its header first, and an image of more pixels than the bound is never decoded.
// A PDF document of more pages than the bound is not opened for drawing, and a page is
// never drawn larger than the pixel bound.
struct DecodeLimits {
    // Width × height of a decoded picture: 40 megapixels (160 MB at 4 bytes a pixel).
    std::uint64_t maxPixels = 40'000'000;
    std::int64_t maxPDFPages = 5'000;
};

// The code of ImageErrorDomain for a picture past the bound.
inline constexpr std::int64_t ImageErrorTooLarge = 3;

// Image::decode, but the null image (ImageErrorTooLarge) for an image whose header says
// it has more pixels than the bound or says no size at all.
Image decodeImageWithinLimits(const Data& data, const DecodeLimits& limits = {},
                              ErrorInfo* error = nullptr);
// The same for a file; the null image when it can't be read.
Image decodeImageFileWithinLimits(const std::string& path, const DecodeLimits& limits = {},
                                  ErrorInfo* error = nullptr);

// The size a picture is shown at, given its own (turned the way its EXIF orientation says).
using ShownSize = std::function<Size(Size imageSize)>;

// A picture decoded for showing.
struct ShownImage {
    Image image;
    // Whether it is smaller than the picture in the file (the null image then too, when the
    // size it is shown at rounds to no pixels).
    bool scaled = false;
};

// decodeImageWithinLimits, then, when `shownSize` gives another size for it, scaled smoothly
// to that size rounded to whole pixels (as Image::scaledToSize). A PNG is scaled as it is
// read, in place, so that the full-size picture is never in memory: what is held is one row
// of it and the sums of the shown picture (16 bytes a pixel: a PNG shown at more than a
// quarter of its pixels is decoded whole, which takes less). A JPEG is decoded by libjpeg at an
// eighth, a quarter... of its size, the smallest at least three times the size shown, then scaled.
ShownImage decodeImageToShowWithinLimits(const Data& data, const ShownSize& shownSize,
                                         const DecodeLimits& limits = {},
                                         ErrorInfo* error = nullptr);
// The same for a file, read as it is decoded.
ShownImage decodeImageFileToShowWithinLimits(const std::string& path, const ShownSize& shownSize,
                                             const DecodeLimits& limits = {},
                                             ErrorInfo* error = nullptr);

// The document, unless it has more pages than the bound (nullopt then, with
// ImageErrorTooLarge).
std::optional<PDFPreview> pdfWithinLimits(std::optional<PDFPreview> pdf,
                                          const DecodeLimits& limits = {},
                                          ErrorInfo* error = nullptr);
// The first page drawn to fit within `maxSize`, the size first brought down so that the
// picture has no more pixels than the bound.
Image firstPageImageWithinLimits(const PDFPreview& pdf, Size maxSize,
                                 const DecodeLimits& limits = {});

} // namespace platform
