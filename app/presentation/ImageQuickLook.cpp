/*
 * Helpers for previews: they fit sizes into bounds while keeping the aspect ratio and centre them,
 * scale images down, encode PNG, and pick file icons by MIME type. They also make file thumbnails
 * within a size, and render a PDF's first page within a size and a pixel budget.
 */
#include "app/presentation/ImageQuickLook.h"

#include "platform/image/FileThumbnail.h"
#include "platform/image/QtImage.h"

#include <QPainter>
#include <cfloat>
#include <cmath>
#include <filesystem>

using platform::Image;
using platform::Size;

// Only shrinks, one side at a time. Example: 400×200 in 100×100 gives a height of 200·100/400 = 50
// and a width of 100; the height then fits, so the result is 100×50.
Size imageSizeWithinSize(Size size, Size bound) {
    if (size.width > bound.width) {
        size.height = size.height * bound.width / size.width;
        size.width = bound.width;
    }
    if (size.height > bound.height) {
        size.width = size.width * bound.height / size.height;
        size.height = bound.height;
    }
    return size;
}

ImageRect imageRectInRect(Size size, const ImageRect& rect) {
    const Size fitted = imageSizeWithinSize(size, rect.size);
    // Example: 400×200 in a rect at 0,0 of 100×100 fits to 100×50, placed at 0,25.
    return {rect.x + (rect.size.width - fitted.width) / 2,
            rect.y + (rect.size.height - fitted.height) / 2, fitted};
}

Image imageWithinSize(const Image& image, Size bound) {
    const Size size = image.size();
    // An image that already fits is returned as is, never enlarged.
    if (size.width <= bound.width && size.height <= bound.height) return image;
    return imageScaledToSize(image, imageSizeWithinSize(size, bound));
}

Image imageScaledToSize(const Image& image, Size size) {
    if (image.size() == size) return image;
    return image.scaledToSize(size);
}

Size dimensions(const Image& image) {
    return image.size();
}

std::optional<platform::Data> pngData(const Image& image) {
    return image.encode(platform::ImageFormat::png);
}

Image iconForFileURL(const std::optional<platform::URL>& url, bool isLarge) {
    if (!url || !url->isFileURL()) return {};
    const int side = isLarge ? 256 : 32;
    // If the directory check fails, the error is ignored and the path is treated as a file.
    std::error_code ignored;
    if (std::filesystem::is_directory(url->path(), ignored))
        return platform::iconForMIMEType("inode/directory", side);
    return platform::iconForMIMEType(platform::mimeTypeOfFile(url->path()), side);
}

void fileThumbnail(const std::optional<platform::URL>& url, Size maxSize,
                   const std::function<void(const Image&)>& completion,
                   const platform::DecodeLimits& limits) {
    Image picture;
    if (url && url->isFileURL())
        picture = imageWithinSize(platform::fileThumbnail(url->path(), maxSize, limits), maxSize);
    // completion is called once, before this returns, with an empty image when there is no file
    // URL.
    completion(picture);
}

Image pdfPageImageWithMaxSize(const platform::PDFPreview& pdf, Size size,
                              const platform::DecodeLimits& limits) {
    // A side is unbounded when it is NaN, infinite or DBL_MAX.
    const auto unbounded = [](double side) { return !std::isfinite(side) || side == DBL_MAX; };
    if (unbounded(size.width) && unbounded(size.height)) size = {500, 500};
    // Bounded on one side only: the picture is the page fitted to that side.
    if (unbounded(size.width) || unbounded(size.height)) {
        // Example: height 200 with a 600×800 page gives width 200·600/800 = 150; a page side that
        // is zero, negative or NaN gives no picture.
        const Size page = pdf.firstPageSize();
        if (!(page.width > 0) || !(page.height > 0)) return {};
        if (unbounded(size.width))
            size.width = size.height * page.width / page.height;
        else
            size.height = size.width * page.height / page.width;
    }
    const double area = size.width * size.height;
    if (!std::isfinite(area) || !(size.width >= 1) || !(size.height >= 1)) return {};
    if (area > static_cast<double>(limits.maxPixels)) {
        // Example: with a limit of 1,000,000 pixels, 2000×2000 (4,000,000) is scaled by √0.25 =
        // 0.5 to 1000×1000.
        const double factor = std::sqrt(static_cast<double>(limits.maxPixels) / area);
        size = {size.width * factor, size.height * factor};
    }
    const QImage page = platform::QtImage::qImage(pdf.firstPageImage(size));
    if (page.isNull()) return {};
    QImage canvas(static_cast<int>(std::round(size.width)),
                  static_cast<int>(std::round(size.height)), QImage::Format_ARGB32_Premultiplied);
    // The rendered page is centred on a transparent canvas of the requested size, so a page image
    // of another size leaves transparent margins.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((canvas.width() - page.width()) / 2, (canvas.height() - page.height()) / 2,
                      page);
    painter.end();
    return platform::QtImage::image(std::move(canvas));
}
