/*
 * Checks that decoding a picture to show it, scaled while it is read and bounded in size, looks as
 * it did when decoded whole and scaled afterwards. The inputs are PNGs of every colour type and
 * depth written by libpng, JPEGs with EXIF orientations, damaged PNGs, files on disk, and TIFFs,
 * GIFs, BMPs and progressive JPEGs read by rows. Pictures come from photoLike and are written by
 * pngOf, jpegOf, writtenByQt or tiledTIFFOf. A fit function such as rowFit maps a decoded size to
 * the size shown, and the same function builds the reference in decodedWholeThenScaled or
 * decodedByQtThenAveraged. pictureDifference then compares the two pictures with alpha
 * premultiplied.
 */
#include "platform/base/ErrorInfo.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/QtImage.h"
#include "tests/platform/image/ExifOrientation.h"
#include "tests/support/ScratchFolder.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <png.h>
#include <string>
#include <tiffio.h>
#include <vector>

using platform::Data;
using platform::ErrorInfo;
using platform::Image;
using platform::QtImage;
using platform::ShownImage;
using platform::Size;

namespace {

// A picture like a photo's: smooth shading, a few sharp edges, a little grain, and (when
// asked) an alpha that fades across and a hole that is fully transparent.
QImage photoLike(int width, int height, bool withAlpha) {
    // RGBA8888 stores each pixel as the bytes R, G, B, A in that order, which the byte writes at
    // the end of the loop rely on.
    QImage image(width, height, QImage::Format_RGBA8888);
    // The grain is a linear congruential sequence from a fixed seed, so every call with the same
    // sizes makes the same picture.
    std::uint32_t grain = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            grain = grain * 1103515245U + 12345U;
            // The state's bits from 16 up, taken mod 17 and shifted, give a noise from −8 to 8.
            const int noise = static_cast<int>((grain >> 16) % 17) - 8;
            // A disc centred a third of the way across and halfway down, with a radius of a
            // quarter of the height, where green is 230.
            const bool disc =
                (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                (height / 4) * (height / 4);
            // Seven columns in every 35 (where x / 7 is a multiple of 5) form the bands where blue
            // is 20.
            const bool band = (x / 7) % 5 == 0;
            int r = 40 + 180 * x / width + noise;
            int g = disc ? 230 : 30 + 150 * y / height + noise;
            int b = band ? 20 : 200 - 120 * (x + y) / (width + height) + noise;
            int a = 255;
            if (withAlpha) {
                // Alpha falls from 255 at the left edge to about 55 at the right, and the corner
                // past three quarters across and above a quarter down is fully transparent.
                a = 255 - 200 * x / width;
                if (x > width * 3 / 4 && y < height / 4) a = 0;
            }
            // Channels are clamped because the noise can push them below 0 or past 255.
            line[4 * x] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            line[4 * x + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            line[4 * x + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            line[4 * x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return image;
}

// The kinds of PNG a picture is written as.
enum class Kind {
    rgb,
    rgba,
    rgb16,
    rgba16,
    grey,
    grey16,
    grey4,
    grey1,
    greyAlpha,
    palette,
    paletteAlpha,
    rgbKey
};

struct Written {
    // Collects the bytes that libpng writes through append.
    std::vector<png_byte> bytes;
};

// libpng's write callback: each block is appended to the Written passed as the io pointer;
// flushNothing has nothing to flush because everything stays in memory.
void append(png_structp png, png_bytep data, size_t length) {
    auto* written = static_cast<Written*>(png_get_io_ptr(png));
    written->bytes.insert(written->bytes.end(), data, data + length);
}

void flushNothing(png_structp) {}

// The samples of one row of the picture in the kind's layout (before libpng packs them).
std::vector<png_byte> rowOf(const QImage& picture, int y, Kind kind) {
    std::vector<png_byte> row;
    const auto* pixel = picture.constScanLine(y);
    for (int x = 0; x < picture.width(); ++x, pixel += 4) {
        const int r = pixel[0], g = pixel[1], b = pixel[2], a = pixel[3];
        // Red, green and blue are weighted 3 : 6 : 1; e.g. (100, 200, 50) gives (300 + 1200 + 50)
        // / 10 = 155.
        const int grey = (r * 3 + g * 6 + b) / 10;
        // Writes a 16-bit sample high byte first, as PNG stores it: first the 8-bit value, then a
        // low byte that varies with the value and the column. For example, value 100 at x = 3
        // gives a low byte of 3703 & 0xff = 119, so the way a decoder drops or rounds the low byte
        // makes a difference.
        const auto sixteen = [&](int value) {
            row.push_back(static_cast<png_byte>(value));
            row.push_back(static_cast<png_byte>((value * 37 + x) & 0xff));
        };
        switch (kind) {
        case Kind::rgb:
        case Kind::rgbKey:
            // rgbKey writes plain RGB samples; its see-through colour comes only from the tRNS
            // chunk that pngOf sets.
            row.insert(row.end(), {pixel[0], pixel[1], pixel[2]});
            break;
        case Kind::rgba:
            row.insert(row.end(), {pixel[0], pixel[1], pixel[2], pixel[3]});
            break;
        case Kind::rgb16:
            sixteen(r), sixteen(g), sixteen(b);
            break;
        case Kind::rgba16:
            sixteen(r), sixteen(g), sixteen(b), sixteen(a);
            break;
        case Kind::grey:
            row.push_back(static_cast<png_byte>(grey));
            break;
        case Kind::grey16:
            sixteen(grey);
            break;
        case Kind::grey4:
            // 4-bit grey keeps the top four bits (0–15) and 1-bit grey keeps the top bit; each
            // sample still takes a whole byte here, so pngOf must have libpng pack them.
            row.push_back(static_cast<png_byte>(grey >> 4));
            break;
        case Kind::grey1:
            row.push_back(static_cast<png_byte>(grey >> 7));
            break;
        case Kind::greyAlpha:
            row.insert(row.end(), {static_cast<png_byte>(grey), pixel[3]});
            break;
        case Kind::palette:
        case Kind::paletteAlpha:
            // A 6 × 6 × 6 cube; with alpha, the columns' thirds take three alpha levels.
            row.push_back(static_cast<png_byte>(r * 6 / 256 * 36 + g * 6 / 256 * 6 + b * 6 / 256));
            break;
        }
    }
    return row;
}

// The picture written by libpng as a PNG of the kind, interlaced or not.
Data pngOf(const QImage& picture, Kind kind, bool interlaced) {
    Written written;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The rows and their pointers exist before setjmp, so a longjmp from a libpng error skips none
    // of their construction or destruction.
    std::vector<std::vector<png_byte>> rows;
    for (int y = 0; y < picture.height(); ++y)
        rows.push_back(rowOf(picture, y, kind));
    std::vector<png_bytep> rowPointers;
    for (auto& row : rows)
        rowPointers.push_back(row.data());
    // libpng reports an error by a longjmp back here; the structs are freed, the test is marked
    // failed and an empty Data is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the picture";
        return {};
    }
    png_set_write_fn(png, &written, append, flushNothing);
    // The defaults are 8-bit RGB; the switch sets the colour type and depth that match the samples
    // rowOf laid out.
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    switch (kind) {
    case Kind::rgb:
    case Kind::rgbKey:
        break;
    case Kind::rgba:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case Kind::rgb16:
        depth = 16;
        break;
    case Kind::rgba16:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        depth = 16;
        break;
    case Kind::grey:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case Kind::grey16:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 16;
        break;
    case Kind::grey4:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 4;
        break;
    case Kind::grey1:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 1;
        break;
    case Kind::greyAlpha:
        colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case Kind::palette:
    case Kind::paletteAlpha:
        colourType = PNG_COLOR_TYPE_PALETTE;
        break;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                 static_cast<png_uint_32>(picture.height()), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Entry i has red i / 36, green i / 6 mod 6 and blue i mod 6, each times 51 (0, 51 … 255), so
    // it matches rowOf's index. Its alpha is 255, 135 or 15 as i mod 3 is 0, 1 or 2, which is the
    // blue level mod 3.
    png_color palette[216];
    png_byte alphas[216];
    for (int i = 0; i < 216; ++i) {
        palette[i] = {static_cast<png_byte>(i / 36 * 51), static_cast<png_byte>(i / 6 % 6 * 51),
                      static_cast<png_byte>(i % 6 * 51)};
        alphas[i] = static_cast<png_byte>(255 - (i % 3) * 120);
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 216);
    // Only paletteAlpha gets the tRNS table, which gives each palette entry its alpha.
    if (kind == Kind::paletteAlpha) png_set_tRNS(png, info, alphas, 216, nullptr);
    if (kind == Kind::rgbKey) {
        // The colour of the hole in the pattern's bands, see-through.
        png_color_16 key{};
        key.red = 40;
        key.green = 30;
        key.blue = 20;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // rowOf gives one byte per sample, so packing has libpng pack the 4-bit and 1-bit samples into
    // bytes.
    if (depth < 8) png_set_packing(png);
    // With interlace handling, libpng takes the full rows given to png_write_image and writes the
    // Adam7 passes from them.
    if (interlaced) png_set_interlace_handling(png);
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Data(written.bytes.data(), written.bytes.size());
}

// How rows show a picture today: within a height, the width following.
Size rowFit(Size size) {
    // e.g. 640 × 480 becomes 66.67 × 50, and a picture 50 or less high stays as it is; the width
    // is not rounded here.
    const double height = 50;
    if (size.height <= height) return size;
    return {size.width * height / size.height, height};
}

// The way the picture was shown before it was scaled as it was read: decoded whole, then
// scaled; with `averaged`, scaled from 32 bits a pixel, where Qt averages the pixels (it picks
// one of a palette's or a 1-bit picture's, and mixes the colours of a 16-bit one's
// see-through pixels in).
Image decodedWholeThenScaled(const Data& data, Size (*fit)(Size), bool averaged = false) {
    // The reference comes from decodeImageWithinLimits, decoding the whole picture before any
    // scaling.
    Image image = platform::decodeImageWithinLimits(data);
    if (image.isNull()) return {};
    const Size shown = fit(image.size());
    // A picture that already fits is returned as decoded, and the shown picture must then match
    // it.
    if (shown == image.size()) return image;
    if (!averaged) return image.scaledToSize(shown);
    const QImage picture = QtImage::qImage(image);
    // To be averaged, the picture is first made 32-bit, premultiplied when it has alpha, and the
    // fitted sides are rounded to the nearest whole pixel.
    return QtImage::image(picture
                              .convertToFormat(picture.hasAlphaChannel()
                                                   ? QImage::Format_ARGB32_Premultiplied
                                                   : QImage::Format_RGB32)
                              .scaled(static_cast<int>(std::round(shown.width)),
                                      static_cast<int>(std::round(shown.height)),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage premultiplied(const Image& image) {
    // Premultiplied means each colour channel is scaled by alpha, so a fully transparent pixel
    // reads (0, 0, 0, 0) whatever colour it was stored with.
    return QtImage::qImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct PictureDifference {
    int largest = 0;
    double mean = 0;
};

// How far apart two pictures of one size are, channel by channel, with alpha premultiplied
// (a fully transparent pixel has no colour to differ in).
PictureDifference pictureDifference(const Image& a, const Image& b) {
    // b is read at a's coordinates, so the two sizes must match; the tests check the sizes before
    // they compare.
    const QImage first = premultiplied(a);
    const QImage second = premultiplied(b);
    PictureDifference result;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            result.largest = std::max(result.largest, d);
            result.mean += d;
        }
    result.mean /= first.width() * first.height();
    return result;
}

bool hasAlpha(const Image& image) {
    // True when the QImage format carries alpha, even if every pixel is opaque.
    return QtImage::qImage(image).hasAlphaChannel();
}

struct PNGCase {
    const char* name;
    Kind kind;
    // Whether the kind is written from the picture with alpha or from the opaque one; rgbKey is
    // written from both.
    bool alpha;
    // Whether Qt's smooth scaling of the decoded picture averaged it (else the picture is
    // compared with the average: see decodedWholeThenScaled).
    bool averagedBefore;
};

// Kinds with averagedBefore false (16-bit RGBA, 1-bit grey and both palettes) are compared with an
// averaged 32-bit scaling instead of the decoded picture's own scaling.
const PNGCase pngCases[] = {
    {"RGB", Kind::rgb, false, true},
    {"RGBA", Kind::rgba, true, true},
    {"RGB 16-bit", Kind::rgb16, false, true},
    {"RGBA 16-bit", Kind::rgba16, true, false},
    {"grey", Kind::grey, false, true},
    {"grey 16-bit", Kind::grey16, false, true},
    {"grey 4-bit", Kind::grey4, false, true},
    {"grey 1-bit", Kind::grey1, false, false},
    {"grey and alpha", Kind::greyAlpha, true, true},
    {"palette", Kind::palette, false, false},
    {"palette with alpha", Kind::paletteAlpha, true, false},
    {"RGB with a see-through colour", Kind::rgbKey, true, true},
};

TEST(ShownImageTest, APNGScaledAsItIsReadLooksAsItDidScaledAfterDecoding) {
    // Sizes that scale by a whole and by an uneven factor, and a strip far wider than tall.
    const QSize sizes[] = {{300, 200}, {301, 217}, {1999, 161}};
    // Each size is tried with the opaque picture (8 kinds) and the see-through one (5 kinds), each
    // interlaced or not, which makes 26 cases a size and 78 in all.
    for (const QSize& size : sizes)
        for (const bool alpha : {false, true}) {
            const QImage picture = photoLike(size.width(), size.height(), alpha);
            for (const PNGCase& test : pngCases) {
                // Skips kinds whose alpha does not match the picture, except rgbKey, which runs
                // with both.
                if (test.alpha != alpha && test.kind != Kind::rgbKey) continue;
                for (const bool interlaced : {false, true}) {
                    SCOPED_TRACE(std::string(test.name) + (interlaced ? ", interlaced" : "") +
                                 ", " + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height()));
                    const Data png = pngOf(picture, test.kind, interlaced);
                    ErrorInfo error;
                    const ShownImage shown =
                        platform::decodeImageToShowWithinLimits(png, rowFit, {}, &error);
                    // The reference is averaged exactly when Qt's own scaling of the kind did not
                    // average.
                    const Image before = decodedWholeThenScaled(png, rowFit, !test.averagedBefore);
                    ASSERT_FALSE(before.isNull());
                    ASSERT_FALSE(shown.image.isNull()) << error.logText();
                    // Every size here is taller than 50, so shown.scaled must be true.
                    EXPECT_TRUE(shown.scaled);
                    ASSERT_EQ(shown.image.size(), before.size());
                    // The shown picture must keep or lack an alpha channel as the reference does.
                    EXPECT_EQ(hasAlpha(shown.image), hasAlpha(before));
                    const PictureDifference apart = pictureDifference(shown.image, before);
                    // At most 2 in any premultiplied channel, and 1.0 on average.
                    EXPECT_LE(apart.largest, 2);
                    EXPECT_LE(apart.mean, 1.0);
                }
            }
        }
}

// A JPEG of the picture; with an EXIF block right after the start-of-image marker whose one
// entry gives the orientation, when there is one.
Data jpegOf(const QImage& picture, int orientation) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // Converted to RGB32 so that the JPEG writer gets an opaque format.
    EXPECT_TRUE(writer.write(picture.convertToFormat(QImage::Format_RGB32)));
    std::string file = bytes.toStdString();
    // Orientation 0 writes no EXIF block; any other value inserts the 36-byte block after the
    // start-of-image marker.
    if (orientation != 0) file = withExifOrientation(std::move(file), orientation);
    return Data::fromString(file);
}

TEST(ShownImageTest, AJPEGScaledAsItIsDecodedLooksAsItDidAndIsTurnedTheSameWay) {
    const QImage picture = photoLike(640, 480, false);
    // None, a half turn, a quarter turn clockwise and anticlockwise, and a turned mirror.
    for (const int orientation : {0, 3, 6, 8, 5}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Data jpeg = jpegOf(picture, orientation);
        // Only the bytes and the fit are passed, so the limits and the error take their defaults.
        const ShownImage shown = platform::decodeImageToShowWithinLimits(jpeg, rowFit);
        const Image before = decodedWholeThenScaled(jpeg, rowFit);
        ASSERT_FALSE(before.isNull());
        // rowFit turns 640 × 480 into 66.67 × 50, rounded to 67 × 50. Orientations 5 to 8 swap the
        // sides, and 480 × 640 fits as 37.5 × 50, rounded to 38 × 50.
        EXPECT_EQ(before.size(), orientation >= 5 ? (Size{38, 50}) : (Size{67, 50}));
        EXPECT_TRUE(shown.scaled);
        ASSERT_EQ(shown.image.size(), before.size());
        const PictureDifference apart = pictureDifference(shown.image, before);
        // JPEG gets looser bounds than PNG: 8 in a channel and 1.5 on average.
        EXPECT_LE(apart.largest, 8);
        EXPECT_LE(apart.mean, 1.5);
    }
}

// Fits nothing: no picture has a side of 0 pixels.
Size noRoom(Size) {
    return {0, 0};
}

TEST(ShownImageTest, APictureThatFitsIsTheOneDecodedAndOneWithoutRoomIsNone) {
    // 40 × 30 is below rowFit's height of 50, so rowFit leaves the size as it is.
    const Data png = pngOf(photoLike(40, 30, true), Kind::rgba, false);
    const ShownImage whole = platform::decodeImageToShowWithinLimits(png, rowFit);
    EXPECT_FALSE(whole.scaled);
    ASSERT_EQ(whole.image.size(), (Size{40, 30}));
    // The shown picture must equal the bounded whole decode pixel for pixel.
    EXPECT_EQ(pictureDifference(whole.image, platform::decodeImageWithinLimits(png)).largest, 0);

    // A fit of 0 × 0 gives no picture, yet scaled is still true.
    const ShownImage none = platform::decodeImageToShowWithinLimits(png, noRoom);
    EXPECT_TRUE(none.image.isNull());
    EXPECT_TRUE(none.scaled);
}

TEST(ShownImageTest, APictureOverTheBoundIsNotDecodedAndBytesThatAreNoneSaySo) {
    const Data png = pngOf(photoLike(300, 200, false), Kind::rgb, false);
    ErrorInfo error;
    // 300 × 200 is 60,000 pixels, one more than the 59,999 given as the limits' first value, so
    // decoding stops with ImageErrorTooLarge and scaled stays false.
    const ShownImage large =
        platform::decodeImageToShowWithinLimits(png, rowFit, {59'999, 10}, &error);
    EXPECT_TRUE(large.image.isNull());
    EXPECT_FALSE(large.scaled);
    EXPECT_EQ(error.code, platform::ImageErrorTooLarge);

    // The error is reset, so the next code can only come from the next call.
    error = {};
    const ShownImage none =
        platform::decodeImageToShowWithinLimits(Data::fromString("no picture"), rowFit, {}, &error);
    EXPECT_TRUE(none.image.isNull());
    EXPECT_EQ(error.code, platform::ImageErrorCannotDecode);
}

TEST(ShownImageTest, ADamagedPNGComesOutAsItDidWhenDecodedWhole) {
    for (const bool interlaced : {false, true}) {
        const Data png = pngOf(photoLike(301, 217, true), Kind::rgba, interlaced);
        const std::string whole(png.view());
        // The pictures' data is one IDAT chunk, after the 8-byte signature and the 25 of IHDR.
        const std::size_t idat = whole.find("IDAT") - 4;
        ASSERT_NE(whole.find("IDAT"), std::string::npos);
        // e.g. length bytes 00 00 1f 40 give 8000.
        const auto length =
            static_cast<std::size_t>((static_cast<unsigned char>(whole[idat]) << 24) |
                                     (static_cast<unsigned char>(whole[idat + 1]) << 16) |
                                     (static_cast<unsigned char>(whole[idat + 2]) << 8) |
                                     static_cast<unsigned char>(whole[idat + 3]));
        // XOR with 0x5a always changes the byte it is applied to.
        const auto flipped = [&](std::size_t at) {
            std::string damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
            return damaged;
        };
        // The chunk's CRC is the 4 bytes at idat + 8 + length. The data's last 4 bytes end the
        // zlib stream with its Adler-32 checksum, so length − 2 lands inside them. IEND is the
        // file's final 12 bytes. Byte 18 lies in the IHDR width, which starts at 16 (the
        // signature, then the chunk's length and type), and a cut at 30 ends inside IHDR, which
        // ends at 33.
        const std::pair<const char*, std::string> cases[] = {
            {"cut in the header", whole.substr(0, 30)},
            {"cut after the header", whole.substr(0, idat)},
            {"cut early in the data", whole.substr(0, idat + 8 + length / 10)},
            {"cut late in the data", whole.substr(0, idat + 8 + length * 9 / 10)},
            {"cut before its checksum", whole.substr(0, idat + 8 + length)},
            {"without its end", whole.substr(0, whole.size() - 12)},
            {"a byte of the data changed", flipped(idat + 8 + length / 2)},
            {"a byte of the data's checksum changed", flipped(idat + 8 + length + 1)},
            {"a byte of the compression's checksum changed", flipped(idat + 8 + length - 2)},
            {"the width changed", flipped(18)},
        };
        for (const auto& [name, bytes] : cases) {
            SCOPED_TRACE(std::string(name) + (interlaced ? ", interlaced" : ""));
            const Data damaged = Data::fromString(bytes);
            ErrorInfo error;
            const ShownImage shown =
                platform::decodeImageToShowWithinLimits(damaged, rowFit, {}, &error);
            const Image before = decodedWholeThenScaled(damaged, rowFit);
            // The shown picture must fail exactly when the whole decode fails, and a failure must
            // give a non-zero error code.
            ASSERT_EQ(shown.image.isNull(), before.isNull());
            if (before.isNull()) {
                EXPECT_NE(error.code, 0);
                continue;
            }
            // Whatever does decode must match the whole decode within 2 in a channel, however much
            // of the picture the damage left.
            ASSERT_EQ(shown.image.size(), before.size());
            EXPECT_LE(pictureDifference(shown.image, before).largest, 2);
        }
    }
}

TEST(ShownImageTest, AFileIsShownAsItsBytesAre) {
    ScratchFolder folder;
    const Data png = pngOf(photoLike(301, 217, true), Kind::rgba, false);
    const std::string path = folder.writeFile("picture.png", std::string(png.view()));
    // Reading the file must give the same picture as reading its bytes, pixel for pixel.
    const ShownImage fromFile = platform::decodeImageFileToShowWithinLimits(path, rowFit);
    const ShownImage fromBytes = platform::decodeImageToShowWithinLimits(png, rowFit);
    ASSERT_FALSE(fromFile.image.isNull());
    EXPECT_TRUE(fromFile.scaled);
    ASSERT_EQ(fromFile.image.size(), fromBytes.image.size());
    EXPECT_EQ(pictureDifference(fromFile.image, fromBytes.image).largest, 0);

    ErrorInfo error;
    // gone.png is never written, so this must give the null image and ImageErrorCannotDecode.
    EXPECT_TRUE(platform::decodeImageFileToShowWithinLimits(folder / "gone.png", rowFit, {}, &error)
                    .image.isNull());
    EXPECT_EQ(error.code, platform::ImageErrorCannotDecode);
}

} // namespace

namespace {

// The picture written by Qt's writer of the format, turned as the EXIF orientation says
// where the writer records one.
Data writtenByQt(const QImage& picture, const char* format, int orientation = 1,
                 bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setCompression(1);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    // Indexed by EXIF orientation 1–8, with index 0 treated like 1; e.g. 6 maps to Rotate90 and 8
    // to Rotate270. The orientation must lie within 0–8.
    const QImageIOHandler::Transformations turns[] = {
        QImageIOHandler::TransformationNone,     QImageIOHandler::TransformationNone,
        QImageIOHandler::TransformationMirror,   QImageIOHandler::TransformationRotate180,
        QImageIOHandler::TransformationFlip,     QImageIOHandler::TransformationFlipAndRotate90,
        QImageIOHandler::TransformationRotate90, QImageIOHandler::TransformationMirrorAndRotate90,
        QImageIOHandler::TransformationRotate270};
    writer.setTransformation(turns[orientation]);
    EXPECT_TRUE(writer.write(picture)) << format;
    // QByteArray's size is signed, so it is cast for Data.
    return Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A progressive JPEG with an EXIF orientation, as a camera writes one.
Data progressiveJPEGOf(const QImage& picture, int orientation) {
    // Qt writes the progressive JPEG unturned; an orientation other than 1 is then inserted as an
    // EXIF block.
    std::string file(
        writtenByQt(picture.convertToFormat(QImage::Format_RGB32), "jpeg", 1, true).view());
    if (orientation != 1) file = withExifOrientation(std::move(file), orientation);
    return Data::fromString(file);
}

// A TIFF in tiles of 64 × 64, as scanners and map programs write them (Qt's writer writes
// strips), RGB or RGBA (unassociated alpha).
Data tiledTIFFOf(const QImage& picture) {
    // Converted to RGBA8888 so each pixel's samples are the bytes R, G, B, A; the alpha flag is
    // taken from the original picture's format.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const bool alpha = picture.hasAlphaChannel();
    ScratchFolder folder;
    const std::string path = folder / "tiled.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    const auto width = static_cast<std::uint32_t>(rgba.width());
    const auto height = static_cast<std::uint32_t>(rgba.height());
    const int samples = alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The alpha is marked as unassociated, so the colour samples are stored as they are, not
    // multiplied by alpha.
    if (alpha) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 64);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 64);
    // One 64 × 64 tile buffer is reused and zeroed before each tile, so the parts of edge tiles
    // past the picture hold 0. For 301 × 217 there are 5 × 4 = 20 tiles; the last column of tiles
    // holds 45 columns of picture and the last row of tiles holds 25 rows.
    std::vector<std::uint8_t> tile(64 * 64 * static_cast<std::size_t>(samples));
    for (std::uint32_t top = 0; top < height; top += 64)
        for (std::uint32_t left = 0; left < width; left += 64) {
            std::fill(tile.begin(), tile.end(), 0);
            for (std::uint32_t y = top; y < std::min(height, top + 64); ++y)
                for (std::uint32_t x = left; x < std::min(width, left + 64); ++x)
                    for (int c = 0; c < samples; ++c)
                        tile[((y - top) * 64 + (x - left)) * static_cast<std::size_t>(samples) +
                             static_cast<std::size_t>(c)] =
                            rgba.constScanLine(
                                static_cast<int>(y))[x * 4 + static_cast<unsigned>(c)];
            // Each tile is written at its top-left corner; the file is read back only after
            // TIFFClose has finished writing it.
            TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
        }
    TIFFClose(tiff);
    std::ifstream file(path, std::ios::binary);
    return Data::fromString(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

// How Qt's readers show the picture: decoded whole, then averaged down to the size shown.
Image decodedByQtThenAveraged(const Data& data, Size (*fit)(Size)) {
    // Unlike decodedWholeThenScaled, this decodes with Image::decode and always averages, even
    // when the fit leaves the size unchanged.
    const Image image = Image::decode(data);
    if (image.isNull()) return {};
    const Size shown = fit(image.size());
    const QImage picture = QtImage::qImage(image);
    return QtImage::image(picture
                              .convertToFormat(picture.hasAlphaChannel()
                                                   ? QImage::Format_ARGB32_Premultiplied
                                                   : QImage::Format_RGB32)
                              .scaled(static_cast<int>(std::round(shown.width)),
                                      static_cast<int>(std::round(shown.height)),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

struct RowsCase {
    std::string name;
    Data bytes;
    // How far a channel may be from Qt's: JPEGs decoded smaller by libjpeg differ more.
    int largest;
};

} // namespace

TEST(ShownImageTest, TIFFsGIFsBMPsAndProgressiveJPEGsReadByRowsLookAsQtsReadersMakeThem) {
    // 301 × 217 is taller than 50, so every case is scaled; the opaque picture is also made grey,
    // palette and 1-bit for the TIFF and BMP cases.
    const QImage opaque = photoLike(301, 217, false).convertToFormat(QImage::Format_RGB32);
    const QImage seeThrough = photoLike(301, 217, true).convertToFormat(QImage::Format_ARGB32);
    const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    const QImage palette = opaque.convertToFormat(QImage::Format_Indexed8);
    const QImage mono = opaque.convertToFormat(QImage::Format_Mono);
    std::vector<RowsCase> cases = {
        {"TIFF, RGB", writtenByQt(opaque, "tiff"), 2},
        {"TIFF, RGBA", writtenByQt(seeThrough, "tiff"), 2},
        {"TIFF, grey", writtenByQt(grey, "tiff"), 2},
        {"TIFF, palette", writtenByQt(palette, "tiff"), 2},
        {"TIFF, 1-bit", writtenByQt(mono, "tiff"), 2},
        {"TIFF, tiled", tiledTIFFOf(opaque), 2},
        {"TIFF, tiled RGBA", tiledTIFFOf(seeThrough), 2},
        {"GIF", *QtImage::image(opaque).encode(platform::ImageFormat::gif), 2},
        {"GIF with a see-through colour",
         *QtImage::image(seeThrough).encode(platform::ImageFormat::gif), 2},
        {"BMP, 24-bit", writtenByQt(opaque, "bmp"), 2},
        {"BMP, palette", writtenByQt(palette, "bmp"), 2},
    };
    // As large as a photo must be for libjpeg to decode it at a fraction of its size.
    const QImage photo = photoLike(640, 480, false);
    // Orientation 1 writes no EXIF block; the others are inserted after Qt writes the file.
    for (const int orientation : {1, 3, 6, 8, 5})
        cases.push_back({"progressive JPEG, orientation " + std::to_string(orientation),
                         progressiveJPEGOf(photo, orientation), 8});
    cases.push_back({"progressive JPEG, grey",
                     writtenByQt(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg", 1, true),
                     8});
    // These TIFFs get their orientation from the transformation that writtenByQt sets on Qt's
    // writer.
    for (const int orientation : {3, 6, 5})
        cases.push_back({"TIFF, orientation " + std::to_string(orientation),
                         writtenByQt(seeThrough, "tiff", orientation), 2});
    for (const auto& [name, bytes, largest] : cases) {
        SCOPED_TRACE(name);
        // Qt's own decode is the reference for both checks below.
        const Image qt = Image::decode(bytes);
        ASSERT_FALSE(qt.isNull());
        ErrorInfo error;
        // First, the whole bounded decode must agree with Qt's: the same size, the same presence
        // of alpha, and within 2 in every channel.
        const Image whole = platform::decodeImageWithinLimits(bytes, {}, &error);
        ASSERT_FALSE(whole.isNull()) << error.logText();
        ASSERT_EQ(whole.size(), qt.size());
        EXPECT_EQ(hasAlpha(whole), hasAlpha(qt));
        EXPECT_LE(pictureDifference(whole, qt).largest, 2);

        // Then the picture scaled as it is read is compared with Qt's decode averaged down, within
        // the case's largest bound and 1.5 on average.
        const ShownImage shown = platform::decodeImageToShowWithinLimits(bytes, rowFit, {}, &error);
        const Image before = decodedByQtThenAveraged(bytes, rowFit);
        ASSERT_FALSE(shown.image.isNull()) << error.logText();
        EXPECT_TRUE(shown.scaled);
        ASSERT_EQ(shown.image.size(), before.size());
        const PictureDifference apart = pictureDifference(shown.image, before);
        EXPECT_LE(apart.largest, largest);
        EXPECT_LE(apart.mean, 1.5);
    }
}
