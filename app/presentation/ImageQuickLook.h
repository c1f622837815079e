#pragma once

#include "platform/base/Data.h"
#include "platform/base/Geometry.h"
#include "platform/base/URL.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/Image.h"
#include "platform/image/PDFPreview.h"

#include <functional>
#include <optional>

// Image helpers of the queue rows, previews and link thumbnails: fitting an image into a
// box without enlarging it, the icon and the thumbnail of a file, and a PDF page within a
// size. Images are single pictures here (one representation each), so an image's
// dimensions are its pixel size.

// A rectangle in points.
struct ImageRect {
    double x = 0;
    double y = 0;
    platform::Size size;

    bool operator==(const ImageRect&) const = default;
};

// `size` fitted into `bound`, keeping its aspect ratio and never enlarging: a width over
// the bound becomes the bound (height following), then a height still over its bound
// becomes that bound (width following).
platform::Size imageSizeWithinSize(platform::Size size, platform::Size bound);
// A rectangle of imageSizeWithinSize(size, rect.size) centred in `rect`.
ImageRect imageRectInRect(platform::Size size, const ImageRect& rect);
// The image itself when both sides are within the bound (equal counts as within), else
// imageScaledToSize() of the fitted size.
platform::Image imageWithinSize(const platform::Image& image, platform::Size bound);
// The image itself when it already has that size, else a copy drawn at that size.
platform::Image imageScaledToSize(const platform::Image& image, platform::Size size);
// The pixel width and height; (0, 0) for the null image.
platform::Size dimensions(const platform::Image& image);
// The PNG file of the image; nullopt for the null image.
std::optional<platform::Data> pngData(const platform::Image& image);

// The icon of a file or folder: 256 pixels square when large, else 32. The null image for
// no URL.
platform::Image iconForFileURL(const std::optional<platform::URL>& url, bool isLarge);

// The picture of a file (platform/image/FileThumbnail.h) fitted within `maxSize`, handed
// to `completion` before this returns; null for no URL, a URL that is no file, and a file
// that is gone.
void fileThumbnail(const std::optional<platform::URL>& url, platform::Size maxSize,
                   const std::function<void(const platform::Image&)>& completion,
                   const platform::DecodeLimits& limits = {});

// The first page as a picture of exactly `size`, the page fitted and centred on a
// transparent ground. The largest finite double for both sides (no limit) means
// 500 × 500; for one side (or infinity), the page fits the other side and the picture has
// the page's proportions. The size is brought within the pixel bound first.
platform::Image pdfPageImageWithMaxSize(const platform::PDFPreview& pdf, platform::Size size,
                                        const platform::DecodeLimits& limits = {});
