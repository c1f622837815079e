#include "platform/image/ScaledPNG.h"

#include "platform/image/ScaledRows.h"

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
bool readRows(png_structp png, png_infop info, Reading* reading, ScaledRows* sums,
              png_byte* buffer) {
    if (setjmp(png_jmpbuf(png))) return false;
    const auto width = reading->width;
    const auto height = reading->height;
    if (!reading->interlaced) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, buffer, nullptr);
            sums->addRow(buffer, static_cast<int>(width), static_cast<int>(y));
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const auto columns = PNG_PASS_COLS(width, pass);
            const auto rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0) continue;
            for (png_uint_32 row = 0; row < rows; ++row) {
                png_read_row(png, buffer, nullptr);
                sums->addRow(buffer, static_cast<int>(columns),
                             static_cast<int>(PNG_ROW_FROM_PASS_ROW(row, pass)),
                             static_cast<int>(PNG_PASS_START_COL(pass)),
                             static_cast<int>(PNG_PASS_COL_OFFSET(pass)));
            }
        }
    }
    png_read_end(png, info);
    return true;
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

    ScaledRows sums(QSize(static_cast<int>(reading.width), static_cast<int>(reading.height)), size);
    std::vector<png_byte> buffer(static_cast<std::size_t>(reading.width) * 4);
    if (!readRows(reader.png, reader.info, &reading, &sums, buffer.data())) return {};
    return sums.picture(reading.hasAlpha);
}

} // namespace platform
