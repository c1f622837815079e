#include "platform/image/BoundedDecoding.h"

#include "platform/image/QtImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <cmath>

namespace platform {
namespace {

Image readBounded(QIODevice& device, const DecodeLimits& limits, ErrorInfo* error) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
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

} // namespace

Image decodeImageWithinLimits(const Data& data, const DecodeLimits& limits, ErrorInfo* error) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.bytes()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readBounded(buffer, limits, error);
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
