#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace platform {

// A picture scaled down as its rows come, so that the full-size picture is never in memory:
// each row of 8-bit RGBA pixels (alpha not premultiplied) is added to the sums of the scaled
// picture (four floats a pixel), in any order (an interlaced file's passes too). The scaling
// averages the pixels each scaled pixel covers, with alpha premultiplied, as QImage's smooth
// scaling does.
class ScaledRows {
public:
    // For a picture of `from` pixels scaled to `to`, neither larger than `from` either way.
    ScaledRows(QSize from, QSize to);

    // The bytes the sums take for a picture scaled to `to`.
    static std::uint64_t bytesFor(QSize to) {
        return static_cast<std::uint64_t>(to.width()) * static_cast<std::uint64_t>(to.height()) *
                   16 +
               static_cast<std::uint64_t>(to.width()) * 16;
    }

    // Adds `count` RGBA pixels of row y, pixel k at column start + k × step.
    void addRow(const std::uint8_t* pixels, int count, int y, int start = 0, int step = 1);

    // The scaled picture: Format_ARGB32_Premultiplied with alpha, else Format_RGB32.
    QImage picture(bool hasAlpha) const;

private:
    // Where the pixels of one axis fall among the scaled pixels: pixel i lies `share` in
    // scaled pixel `first` and the rest (1 - share) in the next one. Scaling down, a pixel is
    // never wider than a scaled one, so it touches at most two; a pixel in the last scaled one
    // lies wholly in it.
    struct Span {
        int first;
        float share;
    };
    static std::vector<Span> spansOf(int from, int to);

    QSize from_;
    QSize to_;
    std::vector<Span> columns_;
    std::vector<Span> rows_;
    std::vector<float> row_;   // one row scaled across
    std::vector<float> total_; // width × height × 4
};

} // namespace platform
