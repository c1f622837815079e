/*
 * Scales a picture down from rows handed in one at a time: spansOf gives each axis a table of
 * which one or two scaled pixels every source pixel feeds and how much, addRow spreads a row
 * across into row_ through the column table, then down into total_ through the row table, and
 * picture divides the sums by the area a scaled pixel covers.
 */
#include "platform/image/ScaledRows.h"

#include <algorithm>
#include <cmath>

namespace platform {

ScaledRows::ScaledRows(QSize from, QSize to)
    : from_(from), to_(to), columns_(spansOf(from.width(), to.width())),
      rows_(spansOf(from.height(), to.height())), row_(static_cast<std::size_t>(to.width()) * 4),
      total_(static_cast<std::size_t>(to.width()) * 4 * static_cast<std::size_t>(to.height())) {}

std::vector<ScaledRows::Span> ScaledRows::spansOf(int from, int to) {
    // For example, 3 pixels scaled to 2 (step 1.5): pixel 0 lies wholly in scaled pixel 0, pixel 1
    // lies half in each, and pixel 2 lies wholly in scaled pixel 1.
    std::vector<Span> spans(static_cast<std::size_t>(from));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < from; ++i) {
        // Widened to 64 bits so that i × to can't overflow int on large sides.
        const int first = static_cast<int>(static_cast<std::int64_t>(i) * to / from);
        const double boundary = (first + 1) * step;
        spans[static_cast<std::size_t>(i)] = {
            first, first + 1 >= to ? 1.0F : static_cast<float>(std::min(1.0, boundary - i))};
    }
    return spans;
}

void ScaledRows::addRow(const std::uint8_t* pixels, int count, int y, int start, int step) {
    // Rows outside the picture are ignored.
    if (y < 0 || y >= from_.height()) return;
    std::fill(row_.begin(), row_.end(), 0.0F);
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* pixel = pixels + static_cast<std::ptrdiff_t>(k) * 4;
        const float alpha = pixel[3];
        const float opacity = alpha / 255.0F;
        const float values[4] = {pixel[0] * opacity, pixel[1] * opacity, pixel[2] * opacity, alpha};
        const Span span = columns_[static_cast<std::size_t>(start + k * step)];
        float* into = row_.data() + static_cast<std::ptrdiff_t>(span.first) * 4;
        for (int c = 0; c < 4; ++c)
            into[c] += values[c] * span.share;
        // A share below 1 never occurs in the last scaled pixel, so into[4 + c] stays inside row_.
        if (span.share < 1.0F)
            for (int c = 0; c < 4; ++c)
                into[4 + c] += values[c] * (1.0F - span.share);
    }
    const Span span = rows_[static_cast<std::size_t>(y)];
    const std::size_t across = row_.size();
    float* into = total_.data() + static_cast<std::size_t>(span.first) * across;
    for (std::size_t i = 0; i < across; ++i)
        into[i] += row_[i] * span.share;
    if (span.share < 1.0F) {
        into += across;
        for (std::size_t i = 0; i < across; ++i)
            into[i] += row_[i] * (1.0F - span.share);
    }
}

QImage ScaledRows::picture(bool hasAlpha) const {
    QImage image(to_, hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return {};
    const double area = (static_cast<double>(from_.width()) / to_.width()) *
                        (static_cast<double>(from_.height()) / to_.height());
    // For example, 4×4 scaled to 2×2 gives an area of 4, so four opaque white pixels summing 1020
    // come out as 255.
    const auto scale = static_cast<float>(1.0 / area);
    const auto level = [scale](float sum, int most) {
        return std::clamp(static_cast<int>(std::lround(sum * scale)), 0, most);
    };
    for (int y = 0; y < to_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float* sum = total_.data() + static_cast<std::size_t>(y) * to_.width() * 4;
        for (int x = 0; x < to_.width(); ++x, sum += 4) {
            // Colours are clamped to alpha, since a premultiplied channel can't exceed it; without
            // alpha every pixel is opaque.
            const int alpha = hasAlpha ? level(sum[3], 255) : 255;
            line[x] =
                qRgba(level(sum[0], alpha), level(sum[1], alpha), level(sum[2], alpha), alpha);
        }
    }
    return image;
}

} // namespace platform
