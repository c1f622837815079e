#pragma once

#include "platform/base/Geometry.h"
#include "platform/image/Image.h"

namespace OV {

// Image helpers for icons and thumbnails: fitting an image into a box, and telling whether
// two images have the same pixels (so that copying an icon that did not change can be
// skipped).

// The image itself when it already fits within `size`; else a copy scaled down, keeping its
// aspect ratio, to the largest size that fits (sizeFittingWithin of AppHelpers.h), rounded
// to whole pixels but never below 1 pixel a side. A null image gives a null image, and so
// does a size without area (a zero or negative width or height), within which no image
// fits.
platform::Image imageWithinSize(const platform::Image& image, platform::Size size);

// True when `image` and `other` are one image, or when their TIFF files are equal byte for
// byte. False when `image` is null, when `other` is null and `image` is not, and when either
// cannot be written as TIFF: a failed encoding proves nothing.
bool hasSameTIFFDataAs(const platform::Image& image, const platform::Image& other);

} // namespace OV
