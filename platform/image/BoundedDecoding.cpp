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

Image readBounded(QIODevice& device, const DecodeLimits& limits, ErrorInfo* error) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!withinBounds(reader, limits, error)) return {};
    return readPicture(reader, limits, error);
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

ShownImage readToShow(QIODevice& device, const ShownSize& shownSize, const DecodeLimits& limits,
                      ErrorInfo* error) {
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
