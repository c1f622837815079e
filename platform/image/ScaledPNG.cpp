#include "platform/image/ScaledPNG.h"

#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <png.h>
#include <vector>

namespace platform {
namespace {

// What libpng's callbacks reach. libpng leaves a failing call by longjmp, so the functions
// that call it (readHeader, readRows) hold nothing that needs destroying; what they fill
// lives here, made by the caller.
struct Reading {
    QIODevice* device = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
    bool hasAlpha = false;
};

void readBytes(png_structp png, png_bytep into, size_t length) {
    auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        const qint64 got = reading->device->read(reinterpret_cast<char*>(into) + done,
                                                 static_cast<qint64>(length - done));
        if (got <= 0) png_error(png, "the file ends before the picture does");
        done += static_cast<size_t>(got);
    }
}

// A damaged file: the caller learns only that it failed (and reads it again with Qt's reader,
// which says why).
[[noreturn]] void failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void warned(png_structp, png_const_charp) {}

// Where the pixels of one axis fall among the scaled pixels: pixel i lies `share` in
// scaled pixel `first` and the rest (1 - share) in the next one. Scaling down, a pixel
// is never wider than a scaled one, so it touches at most two; a pixel in the last scaled
// one lies wholly in it.
struct Span {
    int first;
    float share;
};

std::vector<Span> spansOf(int from, int to) {
    std::vector<Span> spans(static_cast<std::size_t>(from));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < from; ++i) {
        const int first = static_cast<int>(static_cast<std::int64_t>(i) * to / from);
        const double boundary = (first + 1) * step;
        spans[static_cast<std::size_t>(i)] = {
            first, first + 1 >= to ? 1.0F : static_cast<float>(std::min(1.0, boundary - i))};
    }
    return spans;
}

// The sums of the scaled picture, four premultiplied channels a pixel, to which the rows
// of the file are added as they come (in any order: an interlaced file's passes too).
struct Sums {
    int width;
    int height;
    std::vector<Span> columns;
    std::vector<Span> rows;
    std::vector<float> row;   // one file row scaled across
    std::vector<float> total; // width × height × 4
};

// Adds a row of RGBA pixels at file row `y`, whose pixel k is at column start + k × step.
void addRow(Sums& sums, const png_byte* pixels, int count, int y, int start, int step) {
    std::fill(sums.row.begin(), sums.row.end(), 0.0F);
    for (int k = 0; k < count; ++k) {
        const png_byte* pixel = pixels + static_cast<std::ptrdiff_t>(k) * 4;
        const float alpha = pixel[3];
        const float opacity = alpha / 255.0F;
        const float values[4] = {pixel[0] * opacity, pixel[1] * opacity, pixel[2] * opacity, alpha};
        const Span span = sums.columns[static_cast<std::size_t>(start + k * step)];
        float* into = sums.row.data() + static_cast<std::ptrdiff_t>(span.first) * 4;
        for (int c = 0; c < 4; ++c)
            into[c] += values[c] * span.share;
        if (span.share < 1.0F)
            for (int c = 0; c < 4; ++c)
                into[4 + c] += values[c] * (1.0F - span.share);
    }
    const Span span = sums.rows[static_cast<std::size_t>(y)];
    const std::size_t across = sums.row.size();
    float* into = sums.total.data() + static_cast<std::size_t>(span.first) * across;
    for (std::size_t i = 0; i < across; ++i)
        into[i] += sums.row[i] * span.share;
    if (span.share < 1.0F) {
        into += across;
        for (std::size_t i = 0; i < across; ++i)
            into[i] += sums.row[i] * (1.0F - span.share);
    }
}

// The header, and libpng told to give 8-bit RGBA rows whatever the file holds. False when
// the file is not a sound PNG.
bool readHeader(png_structp png, png_infop info, Reading* reading) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    reading->width = png_get_image_width(png, info);
    reading->height = png_get_image_height(png, info);
    reading->interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    const int colourType = png_get_color_type(png, info);
    reading->hasAlpha =
        (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<size_t>(reading->width) * 4;
}

// Every row of the file into the sums, then the end of the file. `buffer` holds one row.
bool readRows(png_structp png, png_infop info, Reading* reading, Sums* sums, png_byte* buffer) {
    if (setjmp(png_jmpbuf(png))) return false;
    const auto width = reading->width;
    const auto height = reading->height;
    if (!reading->interlaced) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, buffer, nullptr);
            addRow(*sums, buffer, static_cast<int>(width), static_cast<int>(y), 0, 1);
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const auto columns = PNG_PASS_COLS(width, pass);
            const auto rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0) continue;
            for (png_uint_32 row = 0; row < rows; ++row) {
                png_read_row(png, buffer, nullptr);
                addRow(*sums, buffer, static_cast<int>(columns),
                       static_cast<int>(PNG_ROW_FROM_PASS_ROW(row, pass)),
                       static_cast<int>(PNG_PASS_START_COL(pass)),
                       static_cast<int>(PNG_PASS_COL_OFFSET(pass)));
            }
        }
    }
    png_read_end(png, info);
    return true;
}

QImage scaledPicture(const Sums& sums, bool hasAlpha, double area) {
    QImage image(sums.width, sums.height,
                 hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return {};
    const auto scale = static_cast<float>(1.0 / area);
    const auto level = [scale](float sum, int most) {
        return std::clamp(static_cast<int>(std::lround(sum * scale)), 0, most);
    };
    for (int y = 0; y < sums.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float* sum = sums.total.data() + static_cast<std::size_t>(y) * sums.width * 4;
        for (int x = 0; x < sums.width; ++x, sum += 4) {
            const int alpha = hasAlpha ? level(sum[3], 255) : 255;
            line[x] =
                qRgba(level(sum[0], alpha), level(sum[1], alpha), level(sum[2], alpha), alpha);
        }
    }
    return image;
}

// The largest chunk read into memory: a palette and its transparency take a few hundred
// bytes; the picture's data streams through zlib in small pieces.
constexpr png_alloc_size_t largestChunk = 64 * 1024;

struct PNGReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PNGReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

QImage readScaledPNG(QIODevice& device, QSize size) {
    if (size.isEmpty()) return {};
    Reading reading;
    reading.device = &device;
    PNGReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, failed, warned);
    if (!reader.png) return {};
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return {};
    png_set_read_fn(reader.png, &reading, readBytes);
    // The caller bounds the picture's size; libpng's own bound (a million pixels a side) is
    // not ours.
    png_set_user_limits(reader.png, 0x7fffffff, 0x7fffffff);
    // The picture needs no chunk but its header, palette, transparency and data: the others
    // (texts, profiles, whatever a file makes up) are passed over unread, so a chunk that
    // says it is gigabytes long is never allocated. What is read is bounded all the same.
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(reader.png, largestChunk);

    if (!readHeader(reader.png, reader.info, &reading)) return {};
    if (static_cast<png_uint_32>(size.width()) > reading.width ||
        static_cast<png_uint_32>(size.height()) > reading.height)
        return {};

    Sums sums{size.width(),
              size.height(),
              spansOf(static_cast<int>(reading.width), size.width()),
              spansOf(static_cast<int>(reading.height), size.height()),
              std::vector<float>(static_cast<std::size_t>(size.width()) * 4),
              std::vector<float>(static_cast<std::size_t>(size.width()) * 4 *
                                 static_cast<std::size_t>(size.height()))};
    std::vector<png_byte> buffer(static_cast<std::size_t>(reading.width) * 4);
    if (!readRows(reader.png, reader.info, &reading, &sums, buffer.data())) return {};
    const double area = (static_cast<double>(reading.width) / size.width()) *
                        (static_cast<double>(reading.height) / size.height());
    return scaledPicture(sums, reading.hasAlpha, area);
}

} // namespace platform
