/*
 * Checks the image helpers: fitting sizes and images into bounds, decoding images and PDFs only
 * within pixel and page limits, drawing PDF pages within a size, and thumbnails and icons for
 * files. FileThumbnailTest points XDG_CACHE_HOME at a scratch folder in SetUp and restores it in
 * TearDown, so fileThumbnail reads the thumbnail cache that the tests write there. cacheThumbnail
 * writes a cached PNG under the MD5 of the file's URI, carrying URI and mtime text chunks, and the
 * tests then check whether that thumbnail is used or replaced by the file type's icon.
 */
#include "app/presentation/ImageQuickLook.h"
#include "platform/base/ErrorInfo.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/FileThumbnail.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>
#include <cfloat>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

using platform::Image;
using platform::QtImage;
using platform::Size;

namespace {

Image picture(int width, int height) {
    return Image::decode(pngOfSize(width, height));
}

bool samePixels(const Image& a, const Image& b) {
    return QtImage::qImage(a).convertToFormat(QImage::Format_ARGB32) ==
           QtImage::qImage(b).convertToFormat(QImage::Format_ARGB32);
}

TEST(ImageQuickLook, FittingIntoASize) {
    struct Case {
        Size size, bound, fitted;
    };
    for (const Case& test :
         {Case{{400, 200}, {100, 100}, {100, 50}}, Case{{200, 400}, {100, 100}, {50, 100}},
          Case{{50, 50}, {100, 100}, {50, 50}}, Case{{300, 100}, {200, 50}, {150, 50}}}) {
        // For example, 300 × 100 within 200 × 50 scales by min(200/300, 50/100) = 0.5 to 150 × 50;
        // smaller sizes are never enlarged.
        EXPECT_EQ(imageSizeWithinSize(test.size, test.bound), test.fitted);
    }
    // The fitted 100 × 50 is centred in the rectangle: y = 20 + (100 − 50) / 2 = 45, while x stays
    // at 10.
    EXPECT_EQ(imageRectInRect({400, 200}, {10, 20, {100, 100}}), (ImageRect{10, 45, {100, 50}}));

    Image wide = picture(400, 200);
    EXPECT_EQ(imageWithinSize(wide, {100, 100}).size(), (Size{100, 50}));
    Image small = picture(50, 50);
    // A picture that already fits comes back as the same image, not a copy.
    EXPECT_TRUE(imageWithinSize(small, {100, 100}).isSameImageAs(small));
    EXPECT_TRUE(imageWithinSize(small, {50, 50}).isSameImageAs(small)) << "equal is within";
    EXPECT_TRUE(imageScaledToSize(small, {50, 50}).isSameImageAs(small));
    // imageScaledToSize does not keep proportions: 50 × 50 becomes 20 × 10.
    EXPECT_EQ(imageScaledToSize(small, {20, 10}).size(), (Size{20, 10}));
    EXPECT_EQ(dimensions(wide), (Size{400, 200}));
    EXPECT_EQ(dimensions(Image()), (Size{0, 0}));
    ASSERT_TRUE(pngData(small));
    EXPECT_TRUE(samePixels(Image::decode(*pngData(small)), small));
}

TEST(BoundedDecoding, ImagesPastThePixelBoundAreNotDecoded) {
    platform::ErrorInfo error;
    // A bound of 5,000 pixels is below the 10,000 of a 100 × 100 picture, so decoding is refused
    // with ImageErrorTooLarge.
    EXPECT_TRUE(
        platform::decodeImageWithinLimits(pngOfSize(100, 100), {5'000, 1}, &error).isNull());
    EXPECT_EQ(error.code, platform::ImageErrorTooLarge);
    // Exactly 10,000 pixels is within the bound, so the picture is decoded.
    EXPECT_EQ(platform::decodeImageWithinLimits(pngOfSize(100, 100), {10'000, 1}).size(),
              (Size{100, 100}));
    // 20,000 × 20,000 would be 1.6 GB of pixels.
    error = {};
    EXPECT_TRUE(
        platform::decodeImageWithinLimits(pngHeaderClaiming(20'000, 20'000), {}, &error).isNull());
    EXPECT_EQ(error.code, platform::ImageErrorTooLarge);
    error = {};
    // Bytes that are not a picture give ImageErrorCannotDecode, a different code from an oversize
    // refusal.
    EXPECT_TRUE(
        platform::decodeImageWithinLimits(platform::Data::fromString("no picture"), {}, &error)
            .isNull());
    EXPECT_EQ(error.code, platform::ImageErrorCannotDecode);
}

TEST(BoundedDecoding, PDFsPastThePageBoundAreNotOpened) {
    auto pdf = platform::PDFPreview::fromData(pdfWithPages(3));
    ASSERT_TRUE(pdf);
    platform::ErrorInfo error;
    // Three pages exceed a page bound of 2; a bound of 3 is met.
    EXPECT_FALSE(platform::pdfWithinLimits(pdf, {1'000'000, 2}, &error));
    EXPECT_EQ(error.code, platform::ImageErrorTooLarge);
    EXPECT_TRUE(platform::pdfWithinLimits(pdf, {1'000'000, 3}));
    // The page is drawn no larger than the pixel bound, whatever size is asked for.
    Image page = platform::firstPageImageWithinLimits(*pdf, {1e6, 1e6}, {250'000, 10});
    EXPECT_LE(page.size().width * page.size().height, 250'000);
    // At A4 proportions, 250,000 pixels allow about 420 × 595, hence a height above 400.
    EXPECT_GT(page.size().height, 400);
}

TEST(ImageQuickLook, PDFPageWithinASize) {
    auto pdf = platform::PDFPreview::fromData(pdfWithPages(1));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdfPageImageWithMaxSize(*pdf, {DBL_MAX, DBL_MAX}).size(), (Size{500, 500}));
    EXPECT_EQ(pdfPageImageWithMaxSize(*pdf, {100, 50}).size(), (Size{100, 50}));
}

// A size unbounded on one side (the queue's rows bound only the height) fits the page to the
// other side, keeping its proportions: an A4 page is 595 × 842 points.
TEST(ImageQuickLook, PDFPageWithinOneSide) {
    auto pdf = platform::PDFPreview::fromData(pdfWithPages(1));
    ASSERT_TRUE(pdf);
    struct Case {
        Size bound, expected;
    };
    // 84.2 / 842 = 0.1 gives 59.5 × 84.2, which rounds to 60 × 84; a width of 59.5 gives the same
    // factor, and an infinite width with a height of 842 gives scale 1.
    const Case cases[] = {
        {{DBL_MAX, 84.2}, {60, 84}},
        {{59.5, DBL_MAX}, {60, 84}},
        {{std::numeric_limits<double>::infinity(), 842}, {595, 842}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bound.width) + " x " + std::to_string(c.bound.height));
        const Image page = pdfPageImageWithMaxSize(*pdf, c.bound);
        ASSERT_FALSE(page.isNull());
        EXPECT_NEAR(page.size().width, c.expected.width, 1);
        EXPECT_NEAR(page.size().height, c.expected.height, 1);
    }
    // Still within the pixel bound.
    const Image bounded = pdfPageImageWithMaxSize(*pdf, {DBL_MAX, 4000}, {250'000, 10});
    ASSERT_FALSE(bounded.isNull());
    EXPECT_LE(bounded.size().width * bounded.size().height, 250'000);
    EXPECT_GT(bounded.size().height, 400);
}

class FileThumbnailTest : public testing::Test {
protected:
    void SetUp() override {
        // The previous value is saved, or noted as absent, so that TearDown can put back exactly
        // what was there.
        const char* previous = std::getenv("XDG_CACHE_HOME");
        previousCache = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    }
    void TearDown() override {
        // Restores or unsets the variable so that tests run later see the original environment.
        if (previousCache)
            setenv("XDG_CACHE_HOME", previousCache->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

    std::string write(const std::string& name, const platform::Data& data) {
        const std::string path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.bytes()), static_cast<long>(data.size()));
        return path;
    }

    // A cached thumbnail of the file in the "normal" folder, solid green, made when the
    // file had the modification time `mtime`. Its text chunks are written by hand, as
    // desktop thumbnailers write them (Qt would write the keys differently).
    void cacheThumbnail(const std::string& path, long long mtime) {
        // The cached name is the hex MD5 of the file's encoded absolute file URI, the same URI
        // that goes into the Thumb::URI chunk.
        const QByteArray uri =
            QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath())
                .toEncoded();
        const QString name =
            QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
        std::filesystem::create_directories(folder / "cache/thumbnails/normal");
        // 128 × 96 is fitted into 64 × 64 as 64 × 48 by the test below.
        QImage thumbnail(128, 96, QImage::Format_RGB32);
        thumbnail.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(thumbnail.save(&buffer, "PNG"));
        // After the signature and the 25 bytes of the IHDR chunk.
        const std::string bytes = png.toStdString();
        const std::string withText =
            bytes.substr(0, 33) + textChunk("Thumb::URI", uri.toStdString()) +
            textChunk("Thumb::MTime", std::to_string(mtime)) + bytes.substr(33);
        std::ofstream(folder / ("cache/thumbnails/normal/" + name.toStdString() + ".png"),
                      std::ios::binary)
            << withText;
    }

    // Builds a PNG tEXt chunk: a big-endian length, the type and data, then a CRC-32 over the type
    // and data.
    static std::string textChunk(const std::string& key, const std::string& value) {
        const std::string body = "tEXt" + key + std::string(1, '\0') + value;
        auto be32 = [](std::uint32_t n) {
            return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        };
        std::uint32_t crc = 0xffffffff;
        for (unsigned char c : body) {
            crc ^= c;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
        // The length field counts only key, NUL and value, so it is the body size minus the four
        // bytes of "tEXt"; the CRC is inverted at the end.
        return be32(static_cast<std::uint32_t>(body.size() - 4)) + body + be32(~crc);
    }

    static long long mtimeOf(const std::string& path) {
        // Whole seconds since the epoch, the same form written into Thumb::MTime.
        return QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch();
    }

    static bool isGreen(const Image& image) {
        // One sample pixel is enough, since the cached thumbnail is a single solid colour.
        return QtImage::qImage(image).pixelColor(5, 5) == QColor(Qt::green);
    }

    ScratchFolder folder;
    std::optional<std::string> previousCache;
};

TEST_F(FileThumbnailTest, ImagesAndPDFsAreDrawnByUs) {
    const std::string png = write("photo.png", pngOfSize(400, 200));
    Image thumbnail;
    fileThumbnail(platform::URL::fileURL(png), {100, 100},
                  [&](const Image& image) { thumbnail = image; });
    // 400 × 200 within 100 × 100 becomes 100 × 50, drawn from the file itself.
    EXPECT_EQ(thumbnail.size(), (Size{100, 50}));
    const std::string pdf = write("paper.pdf", pdfWithPages(2));
    fileThumbnail(platform::URL::fileURL(pdf), {100, 100},
                  [&](const Image& image) { thumbnail = image; });
    EXPECT_EQ(thumbnail.size().height, 100);
    EXPECT_LT(thumbnail.size().width, 100) << "an A4 page is taller than wide";
    bool called = false;
    // With no URL the completion still runs, and it receives a null image.
    fileThumbnail(std::nullopt, {100, 100}, [&](const Image& image) {
        called = true;
        EXPECT_TRUE(image.isNull());
    });
    EXPECT_TRUE(called) << "the completion runs before the call returns";
}

TEST_F(FileThumbnailTest, OtherFilesShowTheDesktopsThumbnailWhileItIsCurrent) {
    const std::string movie = write("clip.mp4", platform::Data::fromString("not really a movie"));
    // The recorded mtime equals the file's, so the green cached thumbnail is used.
    cacheThumbnail(movie, mtimeOf(movie));
    Image thumbnail = platform::fileThumbnail(movie, {64, 64});
    EXPECT_EQ(thumbnail.size(), (Size{64, 48}));
    EXPECT_TRUE(isGreen(thumbnail));

    // A thumbnail made 60 seconds before the file changed is stale, so the file type's icon is
    // shown instead.
    cacheThumbnail(movie, mtimeOf(movie) - 60); // made before the file last changed
    thumbnail = platform::fileThumbnail(movie, {64, 64});
    EXPECT_FALSE(isGreen(thumbnail));
    EXPECT_TRUE(
        samePixels(thumbnail, platform::iconForMIMEType(platform::mimeTypeOfFile(movie), 64)))
        << "the video's icon";
}

TEST_F(FileThumbnailTest, AHugeImageFileShowsItsTypesIcon) {
    const std::string huge = write("huge.png", pngHeaderClaiming(20'000, 20'000));
    // The file claims 400 million pixels, so it is not decoded and the PNG icon is shown.
    Image thumbnail = platform::fileThumbnail(huge, {64, 64});
    EXPECT_TRUE(samePixels(thumbnail, platform::iconForMIMEType("image/png", 64)));
}

TEST_F(FileThumbnailTest, IconsOfFilesAndFolders) {
    // No URL gives no icon; a folder's icon is 256 × 256 and the text file's is 32 × 32 with the
    // flags used here.
    EXPECT_TRUE(iconForFileURL(std::nullopt, true).isNull());
    EXPECT_EQ(iconForFileURL(platform::URL::fileURL(folder.path(), true), true).size(),
              (Size{256, 256}));
    const std::string text = write("notes.txt", platform::Data::fromString("hello"));
    EXPECT_EQ(iconForFileURL(platform::URL::fileURL(text), false).size(), (Size{32, 32}));
    EXPECT_FALSE(samePixels(platform::iconForMIMEType("inode/directory", 32),
                            platform::iconForMIMEType("text/plain", 32)));
    // A path with no file behind it gives a null thumbnail.
    EXPECT_TRUE(platform::fileThumbnail(folder / "gone.png", {64, 64}).isNull());
}

} // namespace
