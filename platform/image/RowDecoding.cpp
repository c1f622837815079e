/*
 * Decodes TIFF, single-frame GIF and progressive JPEG pictures a row at a time into a RowTarget,
 * within a cap on pixels and one on working bytes, so a large file is never held whole. Each
 * decoder reads the QIODevice from its start, checks the stored size against maxPixels and its own
 * buffers against workingBytes, calls target.begin once with the stored size and whether there is
 * alpha, then target.row with each row as R, G, B, A bytes. WholePicture assembles the full
 * QImage, turning pixels as they arrive; ScaledPicture shrinks through ScaledRows and turns the
 * small result at the end. A damaged file that gave at least one row ends as done, keeping those
 * rows.
 */
#include "platform/image/RowDecoding.h"

#include <QIODevice>
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <optional>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <tiffio.h>
#include <vector>

namespace platform {
namespace {

using Turn = QImageIOHandler::Transformations;

// Four bytes R, G, B, A in memory become Qt's 0xAARRGGBB word.
QRgb rgbaToQRgb(const std::uint8_t* pixel) {
    return qRgba(pixel[0], pixel[1], pixel[2], pixel[3]);
}

// The picture whole, turned as its rows come: where a pixel goes is where Qt's readers turn
// it (mirrored and flipped first, then a quarter turn clockwise).
class WholePicture final : public RowTarget {
public:
    explicit WholePicture(Turn turn) : turn_(turn) {}

    // With a quarter turn the image is allocated with its sides swapped, so a stored 400 by 300
    // picture becomes 300 by 400. The zero fill leaves rows that never arrive transparent with
    // alpha, black without; a failed allocation returns false, which callers report as tooLarge.
    bool begin(QSize size, bool hasAlpha) override {
        stored_ = size;
        const bool across = (turn_ & QImageIOHandler::TransformationRotate90) != 0;
        image_ = QImage(across ? size.transposed() : size,
                        hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image_.isNull()) return false;
        image_.fill(0);
        return true;
    }

    void row(int y, const std::uint8_t* rgba) override {
        // Rows outside the stored height are dropped; rows may come in any order, since each goes
        // by its index.
        if (y < 0 || y >= stored_.height()) return;
        const int width = stored_.width();
        const int sourceY =
            (turn_ & QImageIOHandler::TransformationFlip) != 0 ? stored_.height() - 1 - y : y;
        const bool mirrored = (turn_ & QImageIOHandler::TransformationMirror) != 0;
        if ((turn_ & QImageIOHandler::TransformationRotate90) == 0) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(sourceY));
            for (int x = 0; x < width; ++x)
                line[mirrored ? width - 1 - x : x] = rgbaToQRgb(rgba + 4 * x);
            return;
        }
        // A quarter turn clockwise: (x, y) of a picture h high goes to (h - 1 - y, x).
        const int column = stored_.height() - 1 - sourceY;
        for (int x = 0; x < width; ++x) {
            const int sourceX = mirrored ? width - 1 - x : x;
            reinterpret_cast<QRgb*>(image_.scanLine(sourceX))[column] = rgbaToQRgb(rgba + 4 * x);
        }
    }

    // Four bytes a pixel of the whole stored picture, e.g. 1000 by 800 needs 3,200,000 bytes.
    std::uint64_t bytesFor(QSize size) const override {
        return static_cast<std::uint64_t>(size.width()) *
               static_cast<std::uint64_t>(size.height()) * 4;
    }

    // The turn was applied row by row, so the argument is not needed here.
    QImage picture(Turn) override { return std::move(image_); }

private:
    Turn turn_;
    QSize stored_;
    QImage image_;
};

// The picture scaled down to `size` (as stored) as the rows come, turned at the end.
class ScaledPicture final : public RowTarget {
public:
    // `size` is the result's size as stored, before any turn.
    explicit ScaledPicture(QSize size) : size_(size) {}

    bool begin(QSize size, bool hasAlpha) override {
        // Only shrinking is done: an empty result, or one larger than the source on either side,
        // is refused, which callers report as tooLarge.
        if (size_.isEmpty() || size_.width() > size.width() || size_.height() > size.height())
            return false;
        hasAlpha_ = hasAlpha;
        rows_ = std::make_unique<ScaledRows>(size, size_);
        from_ = size;
        return true;
    }

    void row(int y, const std::uint8_t* rgba) override { rows_->addRow(rgba, from_.width(), y); }

    // Counts only what ScaledRows needs for the small picture, not the source, so a JPEG's memory
    // budget is charged for the result alone.
    std::uint64_t bytesFor(QSize) const override { return ScaledRows::bytesFor(size_); }

    QImage picture(Turn turn) override {
        // rows_ is released after the first call, so asking again gives the null image.
        if (!rows_) return {};
        QImage scaled = rows_->picture(hasAlpha_);
        rows_.reset();
        if (turn == QImageIOHandler::TransformationNone || scaled.isNull()) return scaled;
        // RGBA8888 lines are R, G, B, A bytes, the input WholePicture::row takes, so the small
        // picture is turned by the same mapping as a whole one.
        const QImage straight = scaled.convertToFormat(QImage::Format_RGBA8888);
        WholePicture turned(turn);
        if (!turned.begin(straight.size(), hasAlpha_)) return {};
        for (int y = 0; y < straight.height(); ++y)
            turned.row(y, straight.constScanLine(y));
        return turned.picture(turn);
    }

private:
    QSize size_;
    QSize from_;
    bool hasAlpha_ = false;
    std::unique_ptr<ScaledRows> rows_;
};

// 64-bit product: two 32-bit sides can't overflow it.
std::uint64_t pixelsOf(std::uint64_t width, std::uint64_t height) {
    return width * height;
}

// Alpha premultiplied taken out again.
void unpremultiply(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* pixel = pixels + 4 * i;
        const int alpha = pixel[3];
        if (alpha == 255) continue;
        for (int c = 0; c < 3; ++c)
            pixel[c] = alpha == 0 ? 0
                                  : static_cast<std::uint8_t>(
                                        std::min(255, (pixel[c] * 255 + alpha / 2) / alpha));
    }
}

// --- TIFF

tmsize_t tiffRead(thandle_t handle, void* into, tmsize_t size) {
    return static_cast<tmsize_t>(
        static_cast<QIODevice*>(handle)->read(static_cast<char*>(into), static_cast<qint64>(size)));
}

// The file is opened for reading only, so writes fail.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

// Builds the absolute position from whence; a negative target or a refused seek answers -1, else
// the position reached.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* device = static_cast<QIODevice*>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR) base = device->pos();
    if (whence == SEEK_END) base = device->size();
    const qint64 to = base + static_cast<qint64>(offset);
    if (to < 0 || !device->seek(to)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(device->pos());
}

// The device belongs to the caller, so closing the TIFF leaves it open.
int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<QIODevice*>(handle)->size());
}

// Mapping is refused, in step with the "m" mode the file is opened with.
int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's complaints: the caller learns the outcome, not the words.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TIFFCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// How the samples of a TIFF read a row at a time become RGBA.
struct TIFFLayout {
    // These defaults are overwritten by rowLayout; photometric has no default there and must be
    // present.
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    bool hasAlpha = false;
    bool associatedAlpha = false;
    // 1 << bits entries, three bytes each; empty unless the photometric is a palette.
    std::vector<std::uint8_t> palette; // r, g, b a colour
};

// The layout, when the TIFF is one a row at a time can be read of: in strips, its samples
// of a pixel together, unsigned, grey, RGB or a palette.
std::optional<TIFFLayout> rowLayout(TIFF* tiff) {
    TIFFLayout layout;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // Without a photometric tag the file goes to libtiff's RGBA reading instead.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric)) return std::nullopt;
    // Tiles, separate planes and signed or floating samples are also left to the RGBA reading.
    if (TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG || sampleFormat != SAMPLEFORMAT_UINT)
        return std::nullopt;
    int colours = 0;
    switch (layout.photometric) {
    case PHOTOMETRIC_RGB:
        if (layout.bits != 8 && layout.bits != 16) return std::nullopt;
        colours = 3;
        break;
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8 &&
            layout.bits != 16)
            return std::nullopt;
        colours = 1;
        break;
    case PHOTOMETRIC_PALETTE: {
        if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8)
            return std::nullopt;
        colours = 1;
        std::uint16_t* red = nullptr;
        std::uint16_t* green = nullptr;
        std::uint16_t* blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return std::nullopt;
        // 4 bits give 16 entries, 48 bytes of palette.
        const int count = 1 << layout.bits;
        // Some writers give 8-bit colours where 16-bit ones belong.
        const bool eightBit = std::all_of(red, red + count, [](auto v) { return v < 256; }) &&
                              std::all_of(green, green + count, [](auto v) { return v < 256; }) &&
                              std::all_of(blue, blue + count, [](auto v) { return v < 256; });
        const auto level = [eightBit](std::uint16_t value) {
            return static_cast<std::uint8_t>(eightBit ? value : value >> 8);
        };
        for (int i = 0; i < count; ++i) {
            layout.palette.push_back(level(red[i]));
            layout.palette.push_back(level(green[i]));
            layout.palette.push_back(level(blue[i]));
        }
        break;
    }
    default:
        return std::nullopt;
    }
    // The pixel must hold its colour samples; at depths below 8 it must hold nothing else.
    if (layout.samples < colours) return std::nullopt;
    if (layout.bits < 8 && layout.samples != colours) return std::nullopt;
    std::uint16_t extraCount = 0;
    std::uint16_t* extras = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras);
    // Only the first extra sample is looked at; when it is alpha it is read from the sample right
    // after the colours (3 for RGB, 1 for grey).
    if (layout.samples > colours && extraCount > 0 && extras) {
        layout.hasAlpha =
            extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA;
        layout.associatedAlpha = extras[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // A palette pixel must be one index and nothing more.
    if (layout.photometric == PHOTOMETRIC_PALETTE && layout.samples != 1) return std::nullopt;
    return layout;
}

// One row of samples as RGBA.
void tiffRowToRGBA(const TIFFLayout& layout, const std::uint8_t* samples, std::uint32_t width,
                   std::uint8_t* rgba) {
    const auto sample = [&](std::uint32_t x, int which) -> int {
        const std::size_t at = static_cast<std::size_t>(x) * layout.samples + which;
        // A 16-bit sample keeps its high byte: 0xABCD gives 0xAB.
        if (layout.bits == 16) return reinterpret_cast<const std::uint16_t*>(samples)[at] >> 8;
        if (layout.bits == 8) return samples[at];
        // 1, 2 or 4 bits, one sample a pixel, the first in the high bits.
        const std::size_t bit = at * layout.bits;
        const int mask = (1 << layout.bits) - 1;
        return (samples[bit / 8] >> (8 - layout.bits - static_cast<int>(bit % 8))) & mask;
    };
    // Grey levels are stretched to 0–255: at 4 bits the top is 15, so level 7 gives 7 × 255 / 15 =
    // 119.
    const int most = layout.bits >= 8 ? 255 : (1 << layout.bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* out = rgba + 4 * static_cast<std::size_t>(x);
        switch (layout.photometric) {
        case PHOTOMETRIC_RGB:
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(sample(x, c));
            out[3] = layout.hasAlpha ? static_cast<std::uint8_t>(sample(x, 3)) : 255;
            break;
        case PHOTOMETRIC_PALETTE: {
            const auto index = static_cast<std::size_t>(sample(x, 0));
            for (int c = 0; c < 3; ++c)
                out[c] = layout.palette[index * 3 + static_cast<std::size_t>(c)];
            out[3] = 255;
            break;
        }
        default: {
            int level = sample(x, 0) * 255 / most;
            // In MINISWHITE, 0 is white, so the level is inverted.
            if (layout.photometric == PHOTOMETRIC_MINISWHITE) level = 255 - level;
            out[0] = out[1] = out[2] = static_cast<std::uint8_t>(level);
            out[3] = layout.hasAlpha ? static_cast<std::uint8_t>(sample(x, 1)) : 255;
            break;
        }
        }
    }
    // Associated alpha is premultiplied in the file and taken out here, after the colours are
    // placed.
    if (layout.hasAlpha && layout.associatedAlpha) unpremultiply(rgba, width);
}

RowDecoding readTIFFByRows(TIFF* tiff, const TIFFLayout& layout, std::uint32_t width,
                           std::uint32_t height, RowTarget& target, std::uint64_t workingBytes) {
    // The bytes of one stored row of samples, as libtiff reckons them.
    const auto scanline = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
    if (scanline == 0) return RowDecoding::failed;
    // One row of samples and one RGBA row must fit: 8-bit RGB 10,000 wide needs 30,000 + 40,000
    // bytes.
    if (scanline + static_cast<std::uint64_t>(width) * 4 > workingBytes)
        return RowDecoding::tooLarge;
    std::vector<std::uint8_t> samples(scanline);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    if (!target.begin(QSize(static_cast<int>(width), static_cast<int>(height)), layout.hasAlpha))
        return RowDecoding::tooLarge;
    for (std::uint32_t y = 0; y < height; ++y) {
        // A damaged file keeps the rows read so far.
        if (TIFFReadScanline(tiff, samples.data(), y, 0) < 0)
            return y == 0 ? RowDecoding::failed : RowDecoding::done;
        tiffRowToRGBA(layout, samples.data(), width, rgba.data());
        target.row(static_cast<int>(y), rgba.data());
    }
    return RowDecoding::done;
}

// Any other TIFF through libtiff's RGBA reading, a strip or a row of tiles at a time.
RowDecoding readTIFFByStrips(TIFF* tiff, std::uint32_t width, std::uint32_t height,
                             RowTarget& target, std::uint64_t workingBytes) {
    char message[1024] = {};
    // libtiff refuses here the layouts its RGBA reading can't convert.
    if (!TIFFRGBAImageOK(tiff, message)) return RowDecoding::failed;
    std::uint32_t chunk = height;
    std::uint64_t pieceBytes = 0;
    if (TIFFIsTiled(tiff)) {
        // A row of tiles is TILELENGTH rows high; a strip, ROWSPERSTRIP rows.
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunk);
        pieceBytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff));
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &chunk);
        pieceBytes = static_cast<std::uint64_t>(TIFFStripSize64(tiff));
    }
    // A missing or huge rows-per-strip shrinks to the height, and 0 grows to 1.
    chunk = std::clamp<std::uint32_t>(chunk, 1, height);
    // The RGBA raster of one chunk plus one stored piece must fit: 2000 wide in chunks of 64 rows
    // needs 512,000 bytes and the piece.
    if (pixelsOf(width, chunk) * 4 + pieceBytes > workingBytes) return RowDecoding::tooLarge;
    TIFFRGBAImage image{};
    // The 1 stops the reading at the first error.
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message)) return RowDecoding::failed;
    // The rows as stored: the reader turns the picture the way its orientation says.
    image.req_orientation = image.orientation;
    const bool hasAlpha = image.alpha != 0;
    if (!target.begin(QSize(static_cast<int>(width), static_cast<int>(height)), hasAlpha)) {
        TIFFRGBAImageEnd(&image);
        return RowDecoding::tooLarge;
    }
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(pixelsOf(width, chunk)));
    RowDecoding result = RowDecoding::done;
    // Each pass fills the raster with up to `chunk` rows starting at row_offset; the last may be
    // shorter.
    for (std::uint32_t row = 0; row < height; row += chunk) {
        const std::uint32_t rows = std::min(chunk, height - row);
        image.row_offset = static_cast<int>(row);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) {
            // A failure in the first chunk fails the file; a later one keeps the rows already
            // sent.
            if (row == 0) result = RowDecoding::failed;
            break;
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            // ABGR in a 32-bit word: R, G, B, A in memory on this little-endian machine.
            auto* pixels = reinterpret_cast<std::uint8_t*>(raster.data() +
                                                           static_cast<std::size_t>(r) * width);
            // The raster's alpha is treated as premultiplied and taken out before the row goes on.
            if (hasAlpha) unpremultiply(pixels, width);
            target.row(static_cast<int>(row + r), pixels);
        }
    }
    // Reached on every path after Begin succeeded, including a failed chunk.
    TIFFRGBAImageEnd(&image);
    return result;
}

// --- GIF

int gifRead(GifFileType* gif, GifByteType* into, int length) {
    // A read error is answered as 0 bytes read.
    const qint64 got =
        static_cast<QIODevice*>(gif->UserData)->read(reinterpret_cast<char*>(into), length);
    return got < 0 ? 0 : static_cast<int>(got);
}

struct GIFCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// --- JPEG

struct JPEGFailure {
    // First member, so the jpeg_error_mgr pointer libjpeg holds in info->err can be cast back to
    // the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Stands in for libjpeg's error_exit, which must not return: it jumps back to runJPEG's setjmp.
[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JPEGFailure*>(info->err)->jump, 1);
}

// libjpeg's warnings and messages print nothing.
void jpegQuiet(j_common_ptr) {}

struct JPEGSource {
    // First member, so info->src can be cast back to the whole struct.
    jpeg_source_mgr manager;
    QIODevice* device;
    JOCTET buffer[64 * 1024];
};

void jpegStart(j_decompress_ptr) {}

// Returning TRUE every time means the source never suspends; past the end each refill gives the
// two bytes of an end marker.
boolean jpegFill(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JPEGSource*>(info->src);
    qint64 got = source->device->read(reinterpret_cast<char*>(source->buffer),
                                      static_cast<qint64>(sizeof source->buffer));
    if (got <= 0) {
        // The file ends early: an end marker of our own, as libjpeg's own sources do.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

// Whole buffers are dropped and refilled until the rest fits: with 100 bytes buffered, skipping
// 300 drops those 100, refills, then moves 200 into the new buffer. A count of 0 or less does
// nothing.
void jpegSkip(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<JPEGSource*>(info->src);
    while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
        count -= static_cast<long>(source->manager.bytes_in_buffer);
        jpegFill(info);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

// The device belongs to the caller and stays open.
void jpegEnd(j_decompress_ptr) {}

// What a JPEG decoding left behind; filled between libjpeg's calls, so it survives a
// longjmp out of them.
struct JPEGDecoding {
    jpeg_decompress_struct info{};
    JPEGFailure failure{};
    JPEGSource source{};
    // Set once target.begin has succeeded, so a later failure keeps the rows sent.
    bool begun = false;
    // Set for a baseline JPEG, which is answered as notTaken.
    bool notProgressive = false;
    bool tooLarge = false;
};

// The decoding itself; false when libjpeg failed (or `decoding` says why it stopped).
bool runJPEG(JPEGDecoding& decoding, RowTarget& target, QSize shown, std::uint64_t maxPixels,
             std::uint64_t workingBytes) {
    jpeg_decompress_struct& info = decoding.info;
    // 0 on the first pass; a libjpeg error lands back here with a non-zero value and the decoding
    // ends as failed.
    if (setjmp(decoding.failure.jump)) return false;
    jpeg_read_header(&info, TRUE);
    // Baseline pictures are left to another decoder.
    if (!jpeg_has_multiple_scans(&info)) {
        decoding.notProgressive = true;
        return false;
    }
    // Checked on the header's sizes, before any pixel is decoded.
    if (pixelsOf(info.image_width, info.image_height) > maxPixels) {
        decoding.tooLarge = true;
        return false;
    }
    const QSize stored(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    // libjpeg scales by eighths with sides rounded up, the formula jpegDecodingSize uses, so the
    // scale that gives its size is found here; with no match the picture is decoded at full size.
    if (!shown.isEmpty()) {
        const QSize decoded = jpegDecodingSize(stored, shown);
        for (unsigned eighths = 1; eighths <= 8; ++eighths)
            if ((info.image_width * eighths + 7) / 8 == static_cast<unsigned>(decoded.width()) &&
                (info.image_height * eighths + 7) / 8 == static_cast<unsigned>(decoded.height())) {
                info.scale_num = eighths;
                info.scale_denom = 8;
                break;
            }
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK; everything else comes as R, G, B, A with alpha 255, so each
    // row is four bytes a pixel either way.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Fills output_width and output_height for the chosen scale.
    jpeg_calc_output_dimensions(&info);
    const QSize size(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    const std::uint64_t targetBytes = target.bytesFor(size);
    // The target's bytes come first; the rest bounds libjpeg's own memory. With 64 MB of working
    // bytes and a 16 MB target, libjpeg gets 48 MB.
    if (targetBytes >= workingBytes) {
        decoding.tooLarge = true;
        return false;
    }
    // libjpeg keeps a progressive picture's coefficients whole: within what is left, or not
    // at all (it has no store on disk to fall back to).
    info.mem->max_memory_to_use = static_cast<long>(workingBytes - targetBytes);
    jpeg_start_decompress(&info);
    if (!target.begin(size, false)) {
        decoding.tooLarge = true;
        return false;
    }
    decoding.begun = true;
    // One row, four samples a pixel, from libjpeg's image pool, freed with the decompressor.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 4, 1);
    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1) break;
        if (cmyk) {
            // Stored inverted, as the programs that write CMYK JPEGs do.
            JSAMPLE* pixel = row[0];
            // A C sample of 200 with a K sample of 128 gives 200 × 128 / 255 = 100 for red.
            for (JDIMENSION x = 0; x < info.output_width; ++x, pixel += 4) {
                const int black = pixel[3];
                pixel[0] = static_cast<JSAMPLE>(black * pixel[0] / 255);
                pixel[1] = static_cast<JSAMPLE>(black * pixel[1] / 255);
                pixel[2] = static_cast<JSAMPLE>(black * pixel[2] / 255);
                pixel[3] = 255;
            }
        }
        target.row(y, row[0]);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

std::unique_ptr<RowTarget> wholePictureTarget(QImageIOHandler::Transformations turn) {
    return std::make_unique<WholePicture>(turn);
}

// `size` is the result as stored, before any turn.
std::unique_ptr<RowTarget> scaledPictureTarget(QSize size) {
    return std::make_unique<ScaledPicture>(size);
}

RowDecoding decodeTIFFRows(QIODevice& device, RowTarget& target, std::uint64_t maxPixels,
                           std::uint64_t workingBytes) {
    // From the start, whatever was read from the device before.
    if (!device.seek(0)) return RowDecoding::failed;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return RowDecoding::failed;
    // No single allocation of libtiff's past the bytes (it refuses the file then).
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options, static_cast<tmsize_t>(std::min<std::uint64_t>(workingBytes, INT64_MAX)));
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    // "m": read through the device, never mapped.
    std::unique_ptr<TIFF, TIFFCloser> tiff(
        TIFFClientOpenExt("picture", "rm", &device, tiffRead, tiffWrite, tiffSeek, tiffClose,
                          tiffSize, tiffMap, tiffUnmap, options));
    TIFFOpenOptionsFree(options);
    if (!tiff) return RowDecoding::failed;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // A missing size tag leaves 0 and fails the file.
    if (width == 0 || height == 0) return RowDecoding::failed;
    // Sides past INT32_MAX could not fit QSize's ints.
    if (pixelsOf(width, height) > maxPixels || width > INT32_MAX || height > INT32_MAX)
        return RowDecoding::tooLarge;
    // Layouts rowLayout accepts are read row by row; all others go through libtiff's RGBA reading
    // a strip or tile row at a time.
    if (auto layout = rowLayout(tiff.get()))
        return readTIFFByRows(tiff.get(), *layout, width, height, target, workingBytes);
    return readTIFFByStrips(tiff.get(), width, height, target, workingBytes);
}

RowDecoding decodeGIFRows(QIODevice& device, RowTarget& target, std::uint64_t maxPixels,
                          std::uint64_t workingBytes) {
    if (!device.seek(0)) return RowDecoding::failed;
    int error = 0;
    std::unique_ptr<GifFileType, GIFCloser> gif(DGifOpen(&device, gifRead, &error));
    if (!gif) return RowDecoding::failed;
    // The screen's size, which the frame may only partly cover.
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    if (width <= 0 || height <= 0) return RowDecoding::failed;
    if (pixelsOf(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) > maxPixels)
        return RowDecoding::tooLarge;
    int transparent = NO_TRANSPARENT_COLOR;
    // Records up to the first image descriptor are read; a graphics control extension sets the
    // transparent index, the last one before the frame counting. Reaching the end with no image
    // fails.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return RowDecoding::failed;
        if (type == TERMINATE_RECORD_TYPE) return RowDecoding::failed;
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* extension = nullptr;
        if (DGifGetExtension(gif.get(), &code, &extension) != GIF_OK) return RowDecoding::failed;
        // extension[0] is the block's length; a graphics control block needs 4 bytes.
        if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
        }
        // The rest of the extension's sub-blocks are skipped until none is left.
        while (extension)
            if (DGifGetExtensionNext(gif.get(), &extension) != GIF_OK) return RowDecoding::failed;
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return RowDecoding::failed;
    const GifImageDesc frame = gif->Image;
    // The frame's own colour map, else the screen's.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0) return RowDecoding::failed;
    if (pixelsOf(static_cast<std::uint64_t>(frame.Width),
                 static_cast<std::uint64_t>(frame.Height)) > maxPixels)
        return RowDecoding::tooLarge;
    // One line of frame indices, a byte a pixel, plus one RGBA row of the screen must fit.
    if (static_cast<std::uint64_t>(frame.Width) + static_cast<std::uint64_t>(width) * 4 >
        workingBytes)
        return RowDecoding::tooLarge;
    // What the frame leaves of the screen is clear.
    const bool covers = frame.Left <= 0 && frame.Top <= 0 && frame.Left + frame.Width >= width &&
                        frame.Top + frame.Height >= height;
    // Alpha when an index is transparent or when the frame leaves part of the screen uncovered.
    const bool hasAlpha = transparent != NO_TRANSPARENT_COLOR || !covers;
    if (!target.begin(QSize(width, height), hasAlpha)) return RowDecoding::tooLarge;
    std::vector<std::uint8_t> clear(static_cast<std::size_t>(width) * 4, 0);
    // Rows above and below the frame go out clear first, so the target sees rows out of order.
    for (int y = 0; y < height; ++y)
        if (y < frame.Top || y >= frame.Top + frame.Height) target.row(y, clear.data());
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    // An interlaced frame comes in four passes: every eighth row from 0, from 4, every fourth
    // from 2, every second from 1.
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    int rowsRead = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = frame.Interlace ? steps[pass] : 1;
        for (int row = frame.Interlace ? starts[pass] : 0; row < frame.Height; row += step) {
            // A damaged file keeps the rows read so far.
            if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
                return rowsRead == 0 ? RowDecoding::failed : RowDecoding::done;
            // Counted even for rows outside the screen, since they were read.
            ++rowsRead;
            const int y = frame.Top + row;
            if (y < 0 || y >= height) continue;
            // Pixels left of and right of the frame, and transparent ones, stay all zero.
            std::fill(rgba.begin(), rgba.end(), 0);
            for (int x = 0; x < frame.Width; ++x) {
                const int at = frame.Left + x;
                const int index = line[static_cast<std::size_t>(x)];
                // Indices past the colour map's count are left clear.
                if (at < 0 || at >= width || index == transparent || index >= colours->ColorCount)
                    continue;
                const GifColorType colour = colours->Colors[index];
                std::uint8_t* out = rgba.data() + static_cast<std::size_t>(at) * 4;
                out[0] = colour.Red;
                out[1] = colour.Green;
                out[2] = colour.Blue;
                out[3] = 255;
            }
            target.row(y, rgba.data());
        }
    }
    return RowDecoding::done;
}

RowDecoding decodeProgressiveJPEGRows(QIODevice& device, RowTarget& target, QSize shown,
                                      std::uint64_t maxPixels, std::uint64_t workingBytes) {
    if (!device.seek(0)) return RowDecoding::failed;
    // On the heap, with its 64 KiB source buffer, and so that what runJPEG records survives the
    // longjmp.
    auto decoding = std::make_unique<JPEGDecoding>();
    jpeg_decompress_struct& info = decoding->info;
    info.err = jpeg_std_error(&decoding->failure.manager);
    decoding->failure.manager.error_exit = jpegFailed;
    decoding->failure.manager.output_message = jpegQuiet;
    jpeg_create_decompress(&info);
    decoding->source.device = &device;
    decoding->source.manager.init_source = jpegStart;
    decoding->source.manager.fill_input_buffer = jpegFill;
    decoding->source.manager.skip_input_data = jpegSkip;
    // libjpeg's own resynchronisation at damaged restart markers.
    decoding->source.manager.resync_to_restart = jpeg_resync_to_restart;
    decoding->source.manager.term_source = jpegEnd;
    info.src = &decoding->source.manager;
    const bool ran = runJPEG(*decoding, target, shown, maxPixels, workingBytes);
    // Read before the decompressor is destroyed; JERR_NO_BACKING_STORE means the progressive
    // coefficients outgrew the memory allowed.
    const int failure = decoding->failure.manager.msg_code;
    // Frees all libjpeg's memory, the row included, whichever way the decoding ended.
    jpeg_destroy_decompress(&info);
    if (ran) return RowDecoding::done;
    if (decoding->notProgressive) return RowDecoding::notTaken;
    if (decoding->tooLarge || failure == JERR_NO_BACKING_STORE) return RowDecoding::tooLarge;
    // Damaged after its picture was begun: the rows so far.
    return decoding->begun ? RowDecoding::done : RowDecoding::failed;
}

// The smallest of the sizes 1/8 to 7/8 whose sides are at least three times the shown ones, else
// the stored size. Stored 4000 by 3000 shown at 200 by 150: 1/8 gives 500 by 375, short of 600 by
// 450; 2/8 gives 1000 by 750, which is taken. A shown size of 0 by 0 takes 1/8.
QSize jpegDecodingSize(QSize stored, QSize shown) {
    const auto side = [](int length, int eighths) {
        // 64-bit so a long side times eight can't overflow.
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

QImage scaledByRows(const QImage& image, QSize size) {
    // Only shrinking is done, as in ScaledPicture::begin.
    if (image.isNull() || size.isEmpty() || size.width() > image.width() ||
        size.height() > image.height())
        return {};
    ScaledRows rows(image.size(), size);
    // A few rows at a time converted, never the whole picture.
    constexpr int chunk = 16;
    for (int y = 0; y < image.height(); y += chunk) {
        const int count = std::min(chunk, image.height() - y);
        const QImage piece =
            image.copy(0, y, image.width(), count).convertToFormat(QImage::Format_RGBA8888);
        // A failed copy or conversion gives up with the null image.
        if (piece.isNull()) return {};
        for (int r = 0; r < count; ++r)
            rows.addRow(piece.constScanLine(r), image.width(), y + r);
    }
    // Alpha is kept when the source has an alpha channel.
    return rows.picture(image.hasAlphaChannel());
}

} // namespace platform
