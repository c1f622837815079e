/*
 * Checks the image type through its public operations: encoding to each format and decoding back,
 * GIF's colour reduction and side limit, EXIF orientation on decoding, errors for bytes that are
 * no image, scaling to whole pixels, the identity of copies, and the null image. Pictures go in
 * and come out through QtImage, which converts between Image and QImage. Every pixel comparison is
 * made on ARGB32 copies, so formats that decode into other layouts compare alike.
 */
#include "platform/image/Image.h"

#include "platform/base/Data.h"
#include "platform/base/ErrorInfo.h"
#include "platform/image/QtImage.h"
#include "tests/platform/image/ExifOrientation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using platform::Data;
using platform::ErrorInfo;
using platform::Image;
using platform::ImageFormat;
using platform::QtImage;
using platform::Size;

namespace {

// A small image whose pixels all differ, so that a swapped, shifted or mirrored pixel shows;
// its colours change gently enough for JPEG to keep them close.
QImage patternImage(int width, int height, bool withTransparentCorner) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(12 * x % 256, 16 * y % 256, 200 - 5 * x - 5 * y, 255));
    // The transparent corner at (0, 0) is what the format cases check to see whether alpha is
    // kept, reduced to on or off, or dropped.
    if (withTransparentCorner) image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

QImage argb(const Image& image) {
    // Converted through QImage to ARGB32, so pixel() gives unpremultiplied 8-bit channels whatever
    // layout the decoder chose.
    return QtImage::qImage(image).convertToFormat(QImage::Format_ARGB32);
}

int largestChannelDifference(QRgb a, QRgb b) {
    // The greatest absolute difference over red, green, blue and alpha; e.g. (10, 20, 30, 255)
    // against (12, 20, 25, 255) gives 5.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

struct Difference {
    int largest = 0; // of any channel of any pixel
    double mean = 0; // over the pixels, of each pixel's largest channel difference
};

// How far apart two images of one size are.
Difference difference(const QImage& a, const QImage& b) {
    // b is read at a's coordinates, so the two images must have the same size; the mean divides by
    // a's pixel count.
    Difference result;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int d = largestChannelDifference(a.pixel(x, y), b.pixel(x, y));
            result.largest = std::max(result.largest, d);
            result.mean += d;
        }
    // e.g. a 16 × 12 pair sums 192 per-pixel maxima and divides the sum by 192.
    result.mean /= a.width() * a.height();
    return result;
}

// kept: alpha survives exactly; onOrOff: each pixel is either transparent or opaque; dropped:
// every decoded pixel is opaque.
enum class Alpha { kept, onOrOff, dropped };

struct FormatCase {
    ImageFormat format;
    std::string name;
    std::string magic; // how every file of the format begins
    int tolerance;     // per channel; 0 for lossless formats
    Alpha alpha;
};

// Each magic is compared with the first bytes of that format's encoding; JPEG's tolerance of 32
// allows for its lossy compression, while the others must match exactly.
const FormatCase formatCases[] = {
    {ImageFormat::png, "PNG", "\x89PNG\r\n\x1a\n", 0, Alpha::kept},
    {ImageFormat::tiff, "TIFF", "II*", 0, Alpha::kept},
    {ImageFormat::gif, "GIF", "GIF89a", 0, Alpha::onOrOff},
    {ImageFormat::bmp, "BMP", "BM", 0, Alpha::dropped},
    {ImageFormat::jpeg, "JPEG", "\xff\xd8\xff", 32, Alpha::dropped},
};

TEST(ImageTest, EveryFormatReadsBackWhatItWrote) {
    const QImage source = patternImage(16, 12, /*withTransparentCorner=*/true);
    const Image image = QtImage::image(source);
    for (const FormatCase& c : formatCases) {
        // Labels any failure inside the loop with the format's name.
        SCOPED_TRACE(c.name);
        ErrorInfo error;
        std::optional<Data> file = image.encode(c.format, &error);
        ASSERT_TRUE(file) << error.logText();
        EXPECT_EQ(file->view().substr(0, c.magic.size()), c.magic);
        // Icons are compared by their encoded bytes, so the same pixels must give the same file.
        EXPECT_EQ(*image.encode(c.format), *file);

        const Image decoded = Image::decode(*file, &error);
        ASSERT_FALSE(decoded.isNull()) << error.logText();
        EXPECT_EQ(decoded.size(), (Size{16, 12}));
        const QImage pixels = argb(decoded);

        const int corner = qAlpha(pixels.pixel(0, 0));
        // Formats that drop alpha must decode the transparent corner as opaque; PNG, TIFF and GIF
        // must decode it fully transparent.
        if (c.alpha == Alpha::dropped)
            EXPECT_EQ(corner, 255);
        else
            EXPECT_EQ(corner, 0);
        // The corner is copied from the decoded picture where its colour cannot be compared: a
        // format without alpha stores some colour there, and GIF's transparent index has a palette
        // colour of its own. PNG and TIFF must give back the source's (0, 0, 0, 0).
        QImage expected = source;
        if (c.alpha == Alpha::dropped)
            expected.setPixel(0, 0, pixels.pixel(0, 0));
        else if (c.format == ImageFormat::gif)
            expected.setPixel(0, 0, pixels.pixel(0, 0));
        // Only the largest difference is bounded, so a single pixel beyond the tolerance fails the
        // format.
        EXPECT_LE(difference(pixels, expected).largest, c.tolerance);
    }
}

TEST(ImageTest, GifKeepsUpTo256ColoursExactlyAndReducesRicherImages) {
    struct Case {
        std::string name;
        QImage source;
        int largest; // tolerated difference of a channel
        double mean; // tolerated mean difference of the pixels
        bool halfTransparentRow = false;
    };
    // Red 16x + 3 and green 16y + 5 over 16 × 16 pixels give exactly 256 distinct colours, which
    // fit GIF's palette with no reduction.
    QImage exactly256(16, 16, QImage::Format_ARGB32);
    QImage gradient(64, 64, QImage::Format_ARGB32);
    QImage richWithHole(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            exactly256.setPixel(x, y, qRgb(16 * x + 3, 16 * y + 5, 77));
    // Red and green stepping by 4 over 64 × 64 pixels give 4096 colours, more than a palette of
    // 256 holds, so the encoder must reduce them.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            gradient.setPixel(x, y, qRgb(4 * x, 4 * y, 128));
            richWithHole.setPixel(x, y, qRgb(4 * x, 4 * y, 255 - 2 * x));
        }
    // Semi-transparent pixels count as transparent below half alpha, opaque above.
    richWithHole.setPixel(10, 10, qRgba(9, 9, 9, 0));
    // Alpha 127 at (11, 10) must come out transparent and alpha 128 at (12, 10) opaque; (10, 10)
    // is fully transparent.
    richWithHole.setPixel(11, 10, qRgba(9, 9, 9, 127));
    richWithHole.setPixel(12, 10, qRgba(9, 9, 9, 128));
    // The exact image has no tolerance; the reduced ones bound both the worst channel and the mean
    // per-pixel difference.
    const Case cases[] = {
        {"256 colours", exactly256, 0, 0},
        // giflib's median cut works on 5 bits a channel, so reduced colours are coarse.
        {"4096 colours", gradient, 40, 16},
        {"4096 colours and transparency", richWithHole, 40, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorInfo error;
        std::optional<Data> gif = QtImage::image(c.source).encode(ImageFormat::gif, &error);
        ASSERT_TRUE(gif) << error.logText();
        const QImage pixels = argb(Image::decode(*gif));
        ASSERT_EQ(pixels.size(), c.source.size());
        QImage expected = c.source;
        if (c.halfTransparentRow) {
            EXPECT_EQ(qAlpha(pixels.pixel(10, 10)), 0);
            EXPECT_EQ(qAlpha(pixels.pixel(11, 10)), 0);
            EXPECT_EQ(qAlpha(pixels.pixel(12, 10)), 255);
            // The three test pixels take their decoded values, so only the reduction of the rest
            // is measured.
            for (int x : {10, 11, 12})
                expected.setPixel(x, 10, pixels.pixel(x, 10));
        }
        const Difference d = difference(pixels, expected);
        EXPECT_LE(d.largest, c.largest);
        EXPECT_LE(d.mean, c.mean);
    }
}

TEST(ImageTest, GifRefusesSidesItCannotRecord) {
    ErrorInfo error;
    // A GIF records each side in 16 bits, so a width of 65536 cannot be written and must fail with
    // ImageErrorCannotEncode, while 65535, the largest that fits, encodes.
    EXPECT_FALSE(QtImage::image(patternImage(65536, 1, false)).encode(ImageFormat::gif, &error));
    EXPECT_EQ(error.domain, platform::ImageErrorDomain);
    EXPECT_EQ(error.code, platform::ImageErrorCannotEncode);
    EXPECT_TRUE(QtImage::image(patternImage(65535, 1, false)).encode(ImageFormat::gif));
}

TEST(ImageTest, DecodingTurnsAPhotoTheWayItsOrientationSays) {
    const std::optional<Data> jpeg =
        QtImage::image(patternImage(4, 2, false)).encode(ImageFormat::jpeg);
    ASSERT_TRUE(jpeg);
    // Orientation 6: "turn a quarter clockwise".
    const std::string file = withExifOrientation(std::string(jpeg->view()), 6);
    // The 4 × 2 picture, turned a quarter, decodes as 2 × 4.
    EXPECT_EQ(Image::decode(Data::fromString(file)).size(), (Size{2, 4}));
}

TEST(ImageTest, BytesThatAreNoImageGiveTheNullImageAndAnError) {
    const std::optional<Data> png =
        QtImage::image(patternImage(8, 8, false)).encode(ImageFormat::png);
    ASSERT_TRUE(png);
    // Three inputs: no bytes, plain text, and a real PNG cut to 40 bytes, past its 8-byte
    // signature and 25-byte header and inside the next chunk's 8-byte length and type.
    const Data cases[] = {Data(), Data::fromString("not an image at all"), png->subdata(0, 40)};
    for (const Data& bytes : cases) {
        // The trace shows each case's size: 0, 19 and 40.
        SCOPED_TRACE(bytes.size());
        ErrorInfo error;
        EXPECT_TRUE(Image::decode(bytes, &error).isNull());
        EXPECT_EQ(error.domain, platform::ImageErrorDomain);
        EXPECT_EQ(error.code, platform::ImageErrorCannotDecode);
        // Each failure must also carry a non-empty description.
        EXPECT_FALSE(error.description.empty());
    }
}

TEST(ImageTest, ScalingRoundsToWholePixelsAndRefusesSidesWithoutLength) {
    const Image image = QtImage::image(patternImage(10, 4, false));
    struct Case {
        Size asked;
        Size expected; // {0, 0}: the null image
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sides round to the nearest whole pixel, and a positive side below half a pixel becomes 1
    // (0.01 gives 1). A side of 0, a negative width, or a NaN or infinite width gives the null
    // image, written here as the expected {0, 0}. Scaling up to 20 × 8 is allowed.
    const Case cases[] = {
        {{5, 2}, {5, 2}},        {{20, 8}, {20, 8}}, {{2.4, 0.6}, {2, 1}},
        {{100, 0.01}, {100, 1}}, {{0, 4}, {0, 0}},   {{10, 0}, {0, 0}},
        {{-3, 4}, {0, 0}},       {{nan, 4}, {0, 0}}, {{inf, 4}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.width) + " x " + std::to_string(c.asked.height));
        const Image scaled = image.scaledToSize(c.asked);
        EXPECT_EQ(scaled.size(), c.expected);
        // isNull must agree with the size: only the zero size counts as null.
        EXPECT_EQ(scaled.isNull(), c.expected == Size{});
    }
    // Scaling the null image gives the null image, whatever the size asked.
    EXPECT_TRUE(Image().scaledToSize({5, 5}).isNull());
}

TEST(ImageTest, ScalingKeepsTheColoursOfTheImage) {
    QImage halves(8, 8, QImage::Format_ARGB32);
    halves.fill(qRgb(200, 30, 30));
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            halves.setPixel(x, y, qRgb(20, 20, 220));
    // An 8 × 8 picture with a red top half and a blue bottom half is scaled to 2 × 2, so each
    // output pixel covers 4 × 4 source pixels of one colour, and smooth scaling must keep that
    // colour within 2.
    const QImage scaled = argb(QtImage::image(halves).scaledToSize({2, 2}));
    EXPECT_LE(largestChannelDifference(scaled.pixel(0, 0), qRgb(200, 30, 30)), 2);
    EXPECT_LE(largestChannelDifference(scaled.pixel(1, 1), qRgb(20, 20, 220)), 2);
}

TEST(ImageTest, CopiesAreOneImageAndDecodingMakesANewOne) {
    const Image image = QtImage::image(patternImage(3, 3, false));
    const Image copy = image;
    // A copy is the same image; decoding the encoded bytes gives a different image even though its
    // pixels are equal.
    EXPECT_TRUE(copy.isSameImageAs(image));
    EXPECT_FALSE(Image::decode(*image.encode(ImageFormat::png)).isSameImageAs(image));
    // Two null images count as the same, and a null image is never the same as a real one.
    EXPECT_TRUE(Image().isSameImageAs(Image()));
    EXPECT_FALSE(Image().isSameImageAs(image));
}

TEST(ImageTest, TheNullImageHasNoSizeAndWritesNothing) {
    const Image null;
    EXPECT_EQ(null.size(), Size{});
    ErrorInfo error;
    // Encoding the null image fails with ImageErrorCannotEncode rather than giving an empty file.
    EXPECT_FALSE(null.encode(ImageFormat::png, &error));
    EXPECT_EQ(error.code, platform::ImageErrorCannotEncode);
    // The null Image and the null QImage convert into each other.
    EXPECT_TRUE(QtImage::qImage(null).isNull());
    EXPECT_TRUE(QtImage::image(QImage()).isNull());
}

} // namespace
