#include "platform/image/BoundedDecoding.h"

#include "platform/base/ErrorInfo.h"
#include "platform/image/DecodeBudget.h"
#include "platform/image/QtImage.h"
#include "platform/image/RowDecoding.h"
#include "platform/image/ScaledPNG.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace platform {
namespace {

// Whether the picture the reader's header describes is within the bounds; the error filled
// when not.
bool withinBounds(QImageReader& reader, const DecodeLimits& limits, ErrorInfo* error) {
    const QSize size = reader.size();
    const auto pixels = static_cast<std::uint64_t>(std::max(0, size.width())) *
                        static_cast<std::uint64_t>(std::max(0, size.height()));
    if (!size.isValid() || pixels == 0 || pixels > limits.maxPixels) {
        if (reader.canRead())
            ErrorInfo::set(error, ImageErrorDomain, ImageErrorTooLarge,
                           "The image is larger than " + std::to_string(limits.maxPixels) +
                               " pixels, or does not say its size.");
        else
            ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                           "The data is not an image that can be read.");
        return false;
    }
    return true;
}

// The picture, once withinBounds said yes. A reader that would make it of more bytes than the
// bound stands for (Qt's makes a 16-bit PNG of 8 bytes a pixel) is not asked to: the picture
// is too large then.
Image readPicture(QImageReader& reader, const DecodeLimits& limits, ErrorInfo* error) {
    const QImage::Format made = reader.imageFormat();
    const std::uint64_t bitsPerPixel =
        made == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(made).bitsPerPixel();
    const QSize size = reader.size();
    const std::uint64_t bytes = static_cast<std::uint64_t>(size.width()) *
                                static_cast<std::uint64_t>(size.height()) * bitsPerPixel / 8;
    if (bytes > limits.maxPixels * 4) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorTooLarge,
                       "The image would take " + std::to_string(bytes) + " bytes, more than " +
                           std::to_string(limits.maxPixels * 4) + ".");
        return {};
    }
    // Qt's own allocation bound must not refuse what ours allows (megabytes, 4 bytes a pixel).
    reader.setAllocationLimit(static_cast<int>(limits.maxPixels * 4 / (1024 * 1024) + 1));
    QImage image = reader.read();
    if (image.isNull()) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                       "The data is not an image that can be read: " +
                           reader.errorString().toStdString() + ".");
        return {};
    }
    return QtImage::image(std::move(image));
}

// The bytes a picture of the reader's size stands for, at 4 bytes a pixel.
std::uint64_t pictureBytes(const QImageReader& reader) {
    const QSize size = reader.size();
    return static_cast<std::uint64_t>(std::max(0, size.width())) *
           static_cast<std::uint64_t>(std::max(0, size.height())) * 4;
}

// Whether the device holds a progressive JPEG: a frame of that kind before the first scan.
// The device is left where it was.
bool isProgressiveJPEG(QIODevice& device) {
    const qint64 start = device.pos();
    bool progressive = false;
    if (device.seek(0) && device.read(2) == QByteArray("\xff\xd8", 2)) {
        for (;;) {
            const QByteArray marker = device.read(2);
            if (marker.size() < 2 || static_cast<unsigned char>(marker[0]) != 0xff) break;
            const auto code = static_cast<unsigned char>(marker[1]);
            // Fill bytes, and markers without a segment.
            if (code == 0xff) {
                device.seek(device.pos() - 1);
                continue;
            }
            if (code == 0x01 || (code >= 0xd0 && code <= 0xd7)) continue;
            // SOF0-SOF15 but DHT, JPG and DAC; the scan begins at SOS.
            if (code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc) {
                progressive = code == 0xc2 || code == 0xc6 || code == 0xca || code == 0xce;
                break;
            }
            if (code == 0xda || code == 0xd9) break;
            const QByteArray length = device.read(2);
            if (length.size() < 2) break;
            const int bytes =
                static_cast<unsigned char>(length[0]) << 8 | static_cast<unsigned char>(length[1]);
            if (bytes < 2 || !device.seek(device.pos() + bytes - 2)) break;
        }
    }
    device.seek(start);
    return progressive;
}

// The formats whose pictures are decoded a few rows at a time by decoders of our own, which
// hold no more than the bound's bytes: TIFF, GIF and progressive JPEG (libjpeg keeps a whole
// picture's coefficients for one, whatever size it is decoded at).
bool decodedByRows(QImageReader& reader, QIODevice& device) {
    const QByteArray format = reader.format();
    return format == "tiff" || format == "gif" || (format == "jpeg" && isProgressiveJPEG(device));
}

// A picture of one of those formats (decodedByRows) whole, or when `shown` (as stored, not yet
// turned) is not empty scaled to it as it is read; turned the way the file says. What it
// holds at once, the picture made included, stays within the bound's bytes and a little
// room for rows.
Image readByRows(QImageReader& reader, QIODevice& device, QSize shown, const DecodeLimits& limits,
                 ErrorInfo* error) {
    const QByteArray format = reader.format();
    const QImageIOHandler::Transformations turn = reader.transformation();
    const std::unique_ptr<RowTarget> target =
        shown.isEmpty() ? wholePictureTarget(turn) : scaledPictureTarget(shown);
    const std::uint64_t bound = limits.maxPixels * 4;
    const std::uint64_t made = target->bytesFor(reader.size());
    constexpr std::uint64_t rowRoom = 1024 * 1024;
    const std::uint64_t working = (bound > made ? bound - made : 0) + rowRoom;
    RowDecoding result = RowDecoding::failed;
    if (format == "tiff")
        result = decodeTIFFRows(device, *target, limits.maxPixels, working);
    else if (format == "gif")
        result = decodeGIFRows(device, *target, limits.maxPixels, working);
    else
        result = decodeProgressiveJPEGRows(device, *target, shown, limits.maxPixels, working);
    if (result == RowDecoding::done) {
        QImage picture = target->picture(turn);
        if (!picture.isNull()) return QtImage::image(std::move(picture));
    }
    if (result == RowDecoding::tooLarge)
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorTooLarge,
                       "The image needs more than " + std::to_string(bound) +
                           " bytes to be decoded.");
    else
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                       "The data is not an image that can be read.");
    return {};
}

// The chunks of a PNG that Qt's reader is given. libpng reads every chunk but the picture's
// data whole into memory (and inflates the compressed texts and colour profile whole), as
// long as the file says it is, so a chunk that claims gigabytes would be allocated so. Qt's
// reader gets the file less the chunks past the bound: the header, palette, transparency
// and data always, the others while they add up to no more than `extras` bytes. A file cut
// short keeps what it has of its picture (Qt shows as much of it as ever) and loses a chunk
// of another kind that runs past its end; nullopt when what is kept would be larger than
// `most` bytes.
std::optional<QByteArray> pngWithBoundedChunks(QIODevice& device, qint64 most, qint64 extras) {
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (!device.seek(0)) return std::nullopt;
    QByteArray kept = device.read(8);
    if (kept != QByteArray(signature, 8)) return std::nullopt;
    qint64 extrasKept = 0;
    while (!device.atEnd()) {
        const QByteArray header = device.read(8);
        if (header.size() < 8) break;
        const auto byte = [&header](int at) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(header[at]));
        };
        const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        const qint64 whole = static_cast<qint64>(length) + 4; // and its CRC
        const QByteArray type = header.mid(4, 4);
        const bool needed =
            type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND";
        const qint64 left = device.size() - device.pos();
        if (whole > left) {
            // Cut short: the picture's data as far as it goes (read as it comes, never whole).
            if (!needed) break;
            if (kept.size() + 8 + left > most) return std::nullopt;
            kept += header;
            kept += device.read(left);
            break;
        }
        if (!needed && extrasKept + whole > extras) {
            if (!device.seek(device.pos() + whole)) break;
            continue;
        }
        if (kept.size() + 8 + whole > most) return std::nullopt;
        if (!needed) extrasKept += whole;
        kept += header;
        kept += device.read(whole);
        if (type == "IEND") break;
    }
    return kept;
}

// The chunks other than the picture's own that Qt's reader is given of a PNG, in bytes.
constexpr qint64 extraPNGChunkBytes = 64 * 1024;

// `read` of the device, or for a PNG of its chunks within bounds: Qt's reader sees no more of
// a PNG than that, from its first look at the header on (libpng reads every chunk before the
// picture's data as it reads the header, a text that claims gigabytes too).
template <typename Result, typename Read>
Result withPNGBounded(QIODevice& device, const DecodeLimits& limits, ErrorInfo* error,
                      const Read& read) {
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (!device.seek(0) || device.peek(8) != QByteArray(signature, 8)) return read(device);
    // The picture's data is compressed: more than 8 bytes a pixel (16-bit RGBA) it never
    // needs.
    const auto most = static_cast<qint64>(
        std::min<std::uint64_t>(limits.maxPixels, std::numeric_limits<qint64>::max() / 16) * 8 +
        1024 * 1024);
    auto bytes = pngWithBoundedChunks(device, most, extraPNGChunkBytes);
    if (!bytes) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorTooLarge,
                       "The image's data is larger than " + std::to_string(most) + " bytes.");
        return {};
    }
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer);
}

Image readBounded(QIODevice& whole, const DecodeLimits& limits, ErrorInfo* error) {
    return withPNGBounded<Image>(whole, limits, error, [&](QIODevice& device) -> Image {
        QImageReader reader(&device);
        reader.setAutoTransform(true);
        if (!withinBounds(reader, limits, error)) return {};
        const DecodeShare share(pictureBytes(reader));
        if (decodedByRows(reader, device)) return readByRows(reader, device, {}, limits, error);
        return readPicture(reader, limits, error);
    });
}

// The pixels of a side asked for, as Image::scaledToSize counts them: 0 when no image can
// have that side.
int pixelCount(double side) {
    if (!std::isfinite(side) || side <= 0) return 0;
    const double rounded = std::round(side);
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return 0;
    return std::max(1, static_cast<int>(rounded));
}

ShownImage scaledAfterReading(Image image, QSize size) {
    if (image.isNull()) return {};
    if (size.isEmpty()) return {{}, true};
    QImage picture = QtImage::qImage(image);
    if (picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {QtImage::image(std::move(picture)), true};
}

ShownImage readBoundedToShow(QIODevice& device, const ShownSize& shownSize,
                             const DecodeLimits& limits, ErrorInfo* error) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!withinBounds(reader, limits, error)) return {};
    const DecodeShare share(pictureBytes(reader));
    const bool byRows = decodedByRows(reader, device);
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations turn = reader.transformation();
    const bool turnedAcross = (turn & QImageIOHandler::TransformationRotate90) != 0;
    const QSize own = turnedAcross ? stored.transposed() : stored;
    const Size ownSize{static_cast<double>(own.width()), static_cast<double>(own.height())};
    const Size shown = shownSize ? shownSize(ownSize) : ownSize;
    if (shown == ownSize)
        return {byRows ? readByRows(reader, device, {}, limits, error)
                       : readPicture(reader, limits, error),
                false};
    const QSize size(pixelCount(shown.width), pixelCount(shown.height));
    const bool smaller =
        !size.isEmpty() && size.width() <= own.width() && size.height() <= own.height();

    const QByteArray format = reader.format();
    // The sums of the shown picture take 16 bytes a pixel, the full picture 4.
    const auto shownPixels =
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
    const auto storedPixels =
        static_cast<std::uint64_t>(stored.width()) * static_cast<std::uint64_t>(stored.height());
    if (format == "png" && turn == QImageIOHandler::TransformationNone && smaller &&
        shownPixels * 4 <= storedPixels && device.seek(0)) {
        QImage picture = readScaledPNG(device, size);
        if (!picture.isNull()) return {QtImage::image(std::move(picture)), true};
        // A damaged file: Qt's reader makes of it what it always has (a part of the
        // picture, or the reason it can't).
        if (!device.seek(0)) {
            ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                           "The data is not an image that can be read.");
            return {};
        }
        QImageReader again(&device);
        again.setAutoTransform(true);
        return scaledAfterReading(readPicture(again, limits, error), size);
    }
    if (byRows) {
        if (!smaller)
            return scaledAfterReading(readByRows(reader, device, {}, limits, error), size);
        Image picture =
            readByRows(reader, device, turnedAcross ? size.transposed() : size, limits, error);
        if (picture.isNull()) return {};
        return {std::move(picture), true};
    }
    // Qt's JPEG reader has libjpeg scale as it decodes (asked for a size libjpeg decodes at,
    // it scales no further), before it turns the picture.
    if (format == "jpeg" && smaller)
        reader.setScaledSize(jpegDecodingSize(stored, turnedAcross ? size.transposed() : size));
    if (format == "jpeg" || format == "png" || !smaller)
        return scaledAfterReading(readPicture(reader, limits, error), size);
    // Another format (BMP among them) as Qt's reader decodes it, scaled a few rows at a time,
    // so that it is held once, in the reader's own format (a byte a pixel for most BMPs).
    const Image whole = readPicture(reader, limits, error);
    if (whole.isNull()) return {};
    QImage picture = scaledByRows(QtImage::qImage(whole), size);
    if (picture.isNull()) return {};
    return {QtImage::image(std::move(picture)), true};
}

ShownImage readToShow(QIODevice& whole, const ShownSize& shownSize, const DecodeLimits& limits,
                      ErrorInfo* error) {
    return withPNGBounded<ShownImage>(whole, limits, error, [&](QIODevice& device) {
        return readBoundedToShow(device, shownSize, limits, error);
    });
}

} // namespace

Image decodeImageWithinLimits(const Data& data, const DecodeLimits& limits, ErrorInfo* error) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.bytes()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readBounded(buffer, limits, error);
}

ShownImage decodeImageToShowWithinLimits(const Data& data, const ShownSize& shownSize,
                                         const DecodeLimits& limits, ErrorInfo* error) {
    // The buffer reads the bytes in place; `data` outlives it.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.bytes()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readToShow(buffer, shownSize, limits, error);
}

ShownImage decodeImageFileToShowWithinLimits(const std::string& path, const ShownSize& shownSize,
                                             const DecodeLimits& limits, ErrorInfo* error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                       "The file \"" + path + "\" can't be read.");
        return {};
    }
    return readToShow(file, shownSize, limits, error);
}

Image decodeImageFileWithinLimits(const std::string& path, const DecodeLimits& limits,
                                  ErrorInfo* error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotDecode,
                       "The file \"" + path + "\" can't be read.");
        return {};
    }
    return readBounded(file, limits, error);
}

std::optional<PDFPreview> pdfWithinLimits(std::optional<PDFPreview> pdf, const DecodeLimits& limits,
                                          ErrorInfo* error) {
    if (pdf && pdf->pageCount() > limits.maxPDFPages) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorTooLarge,
                       "The document has more than " + std::to_string(limits.maxPDFPages) +
                           " pages.");
        return std::nullopt;
    }
    return pdf;
}

Image firstPageImageWithinLimits(const PDFPreview& pdf, Size maxSize, const DecodeLimits& limits) {
    // The page fits within the box, so the box's area bounds the picture's.
    const double area = maxSize.width * maxSize.height;
    const double bound = static_cast<double>(limits.maxPixels);
    if (std::isfinite(area) && area > bound) {
        const double factor = std::sqrt(bound / area);
        maxSize = {maxSize.width * factor, maxSize.height * factor};
    } else if (!std::isfinite(area)) {
        const double side = std::sqrt(bound);
        maxSize = {std::min(maxSize.width, side), std::min(maxSize.height, side)};
    }
    return pdf.firstPageImage(maxSize);
}

} // namespace platform
