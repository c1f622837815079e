/*
 * Checks that images are fitted inside a bounding size and compared by their pixel data. Every
 * test image is a solid-colour ARGB32 image made with Qt and wrapped as a platform image.
 */
#include "foundation/ui_support/ImageExtras.h"

#include "platform/image/QtImage.h"

#include <gtest/gtest.h>
#include <string>

using OV::hasSameTIFFDataAs;
using OV::imageWithinSize;
using platform::Image;
using platform::QtImage;
using platform::Size;

namespace {

Image filledImage(int width, int height, QRgb color = qRgb(30, 120, 210)) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return QtImage::image(image);
}

std::string text(Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

TEST(ImageExtrasTest, ImageWithinSizeKeepsWhatFitsAndScalesDownTheRest) {
    struct Case {
        Size image;
        Size bounds;
        Size expected; // {0, 0}: the null image
        bool sameImage;
    };
    // Scaling uses one factor for both sides, which keeps the aspect ratio. For example, 400 x 200
    // in 100 x 100 uses 0.25 and gives 100 x 50. For 1000 x 2 in 10 x 10, the factor 0.01 would
    // leave a 0.02-pixel height, which is raised to 1. An image that already fits comes back as
    // the same image.
    const Case cases[] = {
        {{400, 200}, {100, 100}, {100, 50}, false},
        {{200, 400}, {100, 100}, {50, 100}, false},
        {{50, 50}, {100, 100}, {50, 50}, true},
        {{100, 100}, {100, 100}, {100, 100}, true},
        {{64, 64}, {20, 20}, {20, 20}, false},
        // The largest finite double is the "no limit" of callers.
        {{30, 10}, {1.7976931348623157e308, 1.7976931348623157e308}, {30, 10}, true},
        // A side that scales below a pixel keeps one pixel.
        {{1000, 2}, {10, 10}, {10, 1}, false},
        // A box without area fits nothing; nothing divides by its zero side.
        {{40, 20}, {0, 0}, {0, 0}, false},
        {{40, 20}, {0, 50}, {0, 0}, false},
        {{40, 20}, {50, 0}, {0, 0}, false},
        {{40, 20}, {-5, 50}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.image) + " within " + text(c.bounds));
        const Image image =
            filledImage(static_cast<int>(c.image.width), static_cast<int>(c.image.height));
        const Image fitted = imageWithinSize(image, c.bounds);
        EXPECT_EQ(fitted.size(), c.expected);
        // A null image is the only result of size {0, 0}, so the size and the null state must
        // agree.
        EXPECT_EQ(fitted.isNull(), c.expected == Size{});
        EXPECT_EQ(fitted.isSameImageAs(image), c.sameImage);
    }
    // A null input stays null whatever the bounds.
    EXPECT_TRUE(imageWithinSize(Image(), {20, 20}).isNull());
}

TEST(ImageExtrasTest, HasSameTIFFDataAsComparesPixelsNotObjects) {
    const Image image = filledImage(8, 6);
    const Image copy = image;
    // Encoding to PNG and decoding again gives a distinct image with the same pixels.
    const Image decodedTwin = Image::decode(*image.encode(platform::ImageFormat::png));
    QImage changed = QtImage::qImage(image);
    // Raises the blue of the bottom-right pixel by one, the smallest difference the comparison
    // must notice.
    changed.setPixel(7, 5, qRgb(30, 120, 211));

    struct Case {
        std::string name;
        Image receiver;
        Image other;
        bool same;
    };
    // A null image on either side compares unequal, even when both sides are null.
    const Case cases[] = {
        {"one image", image, copy, true},
        {"equal pixels in another image", image, decodedTwin, true},
        {"one pixel differs", image, QtImage::image(changed), false},
        {"another size", image, filledImage(6, 8), false},
        {"no other image", image, Image(), false},
        {"no receiver", Image(), image, false},
        {"neither", Image(), Image(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasSameTIFFDataAs(c.receiver, c.other), c.same);
    }
}

} // namespace
