/*
 * Computes queue row heights from a clipping's display cache, which is held as a shared pointer in
 * the clipping's info(). Every height passes through rowHeight, which raises it to minRowHeight
 * and, when bounded, caps it at maxBoundedRowHeight. Text is measured with Qt font metrics,
 * wrapped at the available width, and pictures by their height at that width, never enlarged.
 * queueRowHeightForContents rounds the result up and stores it on the clipping, and
 * rowHeightForContents falls back on that stored value while no cache exists.
 */
#include "app/QueueRowHeights.h"

#include "app/PasteboardContentsCache.h"
#include "app/PasteboardContentsPresentationType.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace {

QString plainText(const TextObject& text) {
    if (const auto* plain = std::get_if<std::string>(&text)) return QString::fromStdString(*plain);
    return QString::fromStdString(std::get<platform::AttributedString>(text).string());
}

} // namespace

std::shared_ptr<const PasteboardContentsCache> displayCacheOf(const PasteboardContents& clipping) {
    const std::any info = clipping.info();
    // any_cast on a pointer answers null instead of throwing when info holds nothing or another
    // type, so such a clipping has no cache.
    const auto* cache = std::any_cast<std::shared_ptr<const PasteboardContentsCache>>(&info);
    return cache ? *cache : nullptr;
}

QueueRowHeights QueueRowHeights::withDefaultFont(double tableWidth) {
    QueueRowHeights heights;
    heights.tableWidth = tableWidth;
    heights.defaultFont = QGuiApplication::font();
    // The size is set in pixels, so heights don't follow the size of the system font.
    heights.defaultFont.setPixelSize(13);
    // The cap is the margins plus five heights of a capital A. With 16-pixel lines that is 14 + 80
    // = 94.
    heights.maxBoundedRowHeight =
        heights.rowMarginsHeight +
        5 * QFontMetricsF(heights.defaultFont).boundingRect(QStringLiteral("A")).height();
    return heights;
}

double QueueRowHeights::rowHeight(double height, bool bounded) const {
    // The minimum is checked first. For example, 20 becomes 32, and 150 bounded with a cap of 94
    // becomes 94.
    if (height < minRowHeight) return minRowHeight;
    if (bounded && height > maxBoundedRowHeight) return maxBoundedRowHeight;
    return height;
}

double QueueRowHeights::rowHeightForText(const std::optional<TextObject>& text,
                                         bool bounded) const {
    // Unbounded text is laid out in a box of practically unlimited height.
    const double maxLayoutHeight = bounded ? maxBoundedRowHeight - rowMarginsHeight : FLT_MAX;
    double measured = 0;
    if (text) {
        const QFontMetricsF metrics(defaultFont);
        // The width is kept at least 1, so an unset table, where 0 − 24 gives −24, still lays the
        // text out.
        const QRectF box(0, 0, std::max(availableWidth(), 1.0), maxLayoutHeight);
        measured = std::min(
            metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft, plainText(*text)).height(),
            maxLayoutHeight);
    }
    // Adds one pixel and the margins, so two 16-pixel lines give 32 + 1 + 14 = 47.
    return rowHeight(measured + 1.0 + rowMarginsHeight, bounded);
}

double QueueRowHeights::rowHeightForImageSize(double width, double height, bool bounded) const {
    // Pictures are scaled to the available width but never enlarged. At width 476, a 1000×500
    // picture gives 238 and a 100×50 one stays 50. A zero width gives 0, so the row takes the
    // minimum.
    const double scaled = width == 0 ? 0 : height * availableWidth() / width;
    return rowHeight(std::min(height, scaled) + rowMarginsHeight, bounded);
}

double QueueRowHeights::rowHeightForContents(PasteboardContents& clipping, bool bounded) const {
    const auto info = displayCacheOf(clipping);
    // Without a cache, the stored height goes through the same limits, or 0 if none is stored,
    // which yields the minimum.
    if (!info) return rowHeight(float(clipping.rowHeight().value_or(0)), bounded);
    const PasteboardContentsCache& cache = *info;
    auto imageHeight = [&](const platform::Image& image) {
        const auto size = image.size();
        return rowHeightForImageSize(size.width, size.height, bounded);
    };
    switch (pasteboardContentsPresentationTypeOfCache(cache)) {
    case PresentationType::text:
        return rowHeightForText(cache.text(), bounded);
    case PresentationType::image:
        return imageHeight(cache.imageOrQuasiImage());
    case PresentationType::file: {
        double height = rowHeightForText(TextObject(cache.fileOrFolderName()), bounded);
        // A file that has a picture adds the picture's row height, less its own margins, plus the
        // separator to the name's row.
        if (!cache.imageOrQuasiImage().isNull())
            height += imageHeight(cache.imageOrQuasiImage()) - rowMarginsHeight +
                      imageAndTextSeparatorHeight;
        return height;
    }
    case PresentationType::link:
        return rowHeightForText(cache.link(), bounded);
    case PresentationType::pdf:
        return imageHeight(cache.pdfThumbnail());
    default:
        // Every other kind gets the minimum height.
        return minRowHeight;
    }
}

double queueRowHeightForContents(PasteboardContents& clipping, const QueueRowHeights& heights,
                                 bool bounded) {
    // Rounded up to a whole pixel, for example 46.2 becomes 47.
    const double height = std::ceil(heights.rowHeightForContents(clipping, bounded));
    // The heights are compared as floats and the new one is written only when they differ. A
    // clipping with no stored height compares as −1, so it always gets one.
    if (float(clipping.rowHeight().value_or(-1)) != float(height)) clipping.setRowHeight(height);
    return height;
}
