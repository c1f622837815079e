#include "platform/image/BoundedDecoding.h"

#include "platform/base/ErrorInfo.h"
#include "platform/image/QtImage.h"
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

// The picture, once withinBounds said yes.
Image readPicture(QImageReader& reader, const DecodeLimits& limits, ErrorInfo* error) {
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

// The size libjpeg decodes a JPEG at, scaling it by an eighth, a quarter, three eighths...:
// the smallest at least three times the size it is shown at each way (else the whole). The
// picture is then averaged down to the size shown in one step, and looks as the whole one
// averaged down does; decoded nearer the size shown it would come out blurred and blotched
// (libjpeg's scaling is no average of the pixels).
QSize jpegDecodingSize(QSize stored, QSize shown) {
    const auto side = [](int length, int eighths) {
        return static_cast<int>((static_cast<std::int64_t>(length) * eighths + 7) / 8);
    };
    constexpr int factor = 3;
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize decoded(side(stored.width(), eighths), side(stored.height(), eighths));
        if (decoded.width() >= factor * shown.width() &&
            decoded.height() >= factor * shown.height())
            return decoded;
    }
    return stored;
}

ShownImage readBoundedToShow(QIODevice& device, const ShownSize& shownSize,
                             const DecodeLimits& limits, ErrorInfo* error) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!withinBounds(reader, limits, error)) return {};
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations turn = reader.transformation();
    const bool turnedAcross = (turn & QImageIOHandler::TransformationRotate90) != 0;
    const QSize own = turnedAcross ? stored.transposed() : stored;
    const Size ownSize{static_cast<double>(own.width()), static_cast<double>(own.height())};
    const Size shown = shownSize ? shownSize(ownSize) : ownSize;
    if (shown == ownSize) return {readPicture(reader, limits, error), false};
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
    // Qt's JPEG reader has libjpeg scale as it decodes (asked for a size libjpeg decodes at,
    // it scales no further), before it turns the picture.
    if (format == "jpeg" && smaller)
        reader.setScaledSize(jpegDecodingSize(stored, turnedAcross ? size.transposed() : size));
    return scaledAfterReading(readPicture(reader, limits, error), size);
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
