/*
 * Turns 32-bit ARGB pixels into a one-frame GIF held in memory. `encode` checks the size and looks
 * for transparent pixels. It then tries to give each opaque colour an entry of its own, and falls
 * back to giflib's quantizer when there are too many. With transparency, one more entry is added
 * after the colours and every transparent pixel points to it. `write` pads the table to a power of
 * two and passes the screen descriptor, the optional graphic control extension, the image
 * descriptor and the rows through giflib into a byte vector.
 */
#include "platform/image/GifEncoder.h"

#include "platform/base/ErrorInfo.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <gif_lib.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// GIF stores width and height in 16-bit fields.
constexpr int maxGifSide = 65535;
constexpr int maxColors = 256;

bool isTransparent(std::uint32_t argb) {
    // Alpha is the top byte. GIF has no partial alpha, so a pixel below half opacity (alpha 0x7f
    // or less) counts as fully transparent and one of 0x80 or more counts as opaque.
    return (argb >> 24) < 0x80;
}

// The pixels as indexes into a colour table of at most 256 entries; `transparentIndex` is
// the entry transparent pixels use, or -1 when there are none.
struct IndexedPixels {
    std::vector<GifByteType> indexes;
    std::vector<GifColorType> colors;
    int transparentIndex = -1;
};

GifColorType gifColor(std::uint32_t rgb) {
    return {static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8),
            static_cast<GifByteType>(rgb)};
}

// Gives every opaque colour an entry of its own, in the order the colours appear. Answers
// false, leaving `out` unfinished, when there are more than `limit` of them.
bool indexExactly(const std::uint32_t* pixels, std::size_t count, int limit, IndexedPixels& out) {
    // Keyed by the 24-bit RGB with alpha dropped, so two opaque pixels differing only in alpha
    // share an entry.
    std::unordered_map<std::uint32_t, GifByteType> indexOfColor;
    out.indexes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Transparent pixels keep the index 0 set by resize; encode overwrites them later.
        if (isTransparent(pixels[i])) continue;
        const std::uint32_t rgb = pixels[i] & 0xffffff;
        auto found = indexOfColor.find(rgb);
        if (found == indexOfColor.end()) {
            // The check comes before adding, so with a limit of 255 the 256th distinct colour
            // makes this fail.
            if (static_cast<int>(out.colors.size()) == limit) return false;
            found = indexOfColor.emplace(rgb, static_cast<GifByteType>(out.colors.size())).first;
            out.colors.push_back(gifColor(rgb));
        }
        out.indexes[i] = found->second;
    }
    return true;
}

// Splits the pixels into red, green and blue planes for GifQuantizeBuffer, which writes one table
// index per pixel.
bool quantize(const std::uint32_t* pixels, int width, int height, int limit, IndexedPixels& out,
              ErrorInfo* error) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<GifByteType> red(count), green(count), blue(count);
    for (std::size_t i = 0; i < count; ++i) {
        red[i] = static_cast<GifByteType>(pixels[i] >> 16);
        green[i] = static_cast<GifByteType>(pixels[i] >> 8);
        blue[i] = static_cast<GifByteType>(pixels[i]);
    }
    // Goes in as the most colours allowed and comes back as the number the quantizer used; the
    // table is trimmed to that.
    int colorCount = limit;
    out.colors.assign(maxColors, GifColorType{});
    out.indexes.resize(count);
    if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &colorCount,
                          red.data(), green.data(), blue.data(), out.indexes.data(),
                          out.colors.data()) == GIF_ERROR) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode,
                       "The image's colours could not be reduced for GIF.");
        return false;
    }
    out.colors.resize(static_cast<std::size_t>(colorCount));
    return true;
}

// Output callback for EGifOpen: appends to the vector passed as user data and reports every byte
// as written.
int writeToVector(GifFileType* gif, const GifByteType* bytes, int length) {
    auto& buffer = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    buffer.insert(buffer.end(), bytes, bytes + length);
    return length;
}

std::string gifFailure(int code) {
    const char* text = GifErrorString(code);
    return std::string("The GIF file could not be written: ") + (text ? text : "unknown error");
}

std::optional<Data> write(const IndexedPixels& image, int width, int height, ErrorInfo* error) {
    // The colour table's size must be a power of two, at least 2.
    const int tableSize = 1 << GifBitSize(std::max<int>(2, image.colors.size()));
    std::vector<GifColorType> table(image.colors);
    table.resize(static_cast<std::size_t>(tableSize), GifColorType{});
    ColorMapObject* colorMap = GifMakeMapObject(tableSize, table.data());
    if (!colorMap) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode,
                       gifFailure(E_GIF_ERR_NOT_ENOUGH_MEM));
        return std::nullopt;
    }

    std::vector<std::uint8_t> bytes;
    int status = 0;
    GifFileType* gif = EGifOpen(&bytes, writeToVector, &status);
    if (!gif) {
        GifFreeMapObject(colorMap);
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode, gifFailure(status));
        return std::nullopt;
    }
    // Transparency needs a graphic control extension, which came with GIF89a.
    EGifSetGifVersion(gif, true);
    // The padded table is the global colour map, and its bit depth is also the colour resolution.
    bool written =
        EGifPutScreenDesc(gif, width, height, colorMap->BitsPerPixel, 0, colorMap) == GIF_OK;
    GifFreeMapObject(colorMap); // the file keeps a copy of its own
    if (written && image.transparentIndex >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.DelayTime = 0;
        control.TransparentColor = image.transparentIndex;
        GifByteType extension[4];
        const auto length = EGifGCBToExtension(&control, extension);
        written = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                   extension) == GIF_OK;
    }
    // No local colour map and not interlaced, so the rows below go in top to bottom.
    written = written && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int row = 0; written && row < height; ++row) {
        // EGifPutLine takes a non-const pointer.
        auto* line = const_cast<GifPixelType*>(image.indexes.data()) +
                     static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        written = EGifPutLine(gif, line, width) == GIF_OK;
    }
    // Read before EGifCloseFile, which frees `gif`.
    if (!written) status = gif->Error;
    // Closing writes the trailer and frees the file's state, whether or not all went well.
    int closeStatus = 0;
    // A close failure replaces the status only when nothing failed earlier, so the first error is
    // the one reported.
    if (EGifCloseFile(gif, &closeStatus) == GIF_ERROR && written) {
        written = false;
        status = closeStatus;
    }
    if (!written) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode, gifFailure(status));
        return std::nullopt;
    }
    return Data(std::move(bytes));
}

} // namespace

std::optional<Data> GifEncoder::encode(const std::uint32_t* pixels, int width, int height,
                                       ErrorInfo* error) {
    if (width <= 0 || height <= 0 || width > maxGifSide || height > maxGifSide) {
        ErrorInfo::set(error, ImageErrorDomain, ImageErrorCannotEncode,
                       "GIF images are 1 to 65,535 pixels wide and high; this one is " +
                           std::to_string(width) + " by " + std::to_string(height) + ".");
        return std::nullopt;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bool hasTransparency = false;
    // Stops at the first transparent pixel.
    for (std::size_t i = 0; i < count && !hasTransparency; ++i)
        hasTransparency = isTransparent(pixels[i]);
    // One entry of the table stays free for the transparent pixels.
    const int colorLimit = hasTransparency ? maxColors - 1 : maxColors;

    IndexedPixels image;
    if (!indexExactly(pixels, count, colorLimit, image)) {
        // indexExactly leaves partly filled colours and indexes behind on failure, so they are
        // cleared before quantizing.
        image = {};
        if (!quantize(pixels, width, height, colorLimit, image, error)) return std::nullopt;
    }
    if (hasTransparency) {
        // The transparent entry goes right after the colours: with 10 colours it is index 10. Its
        // RGB is zero and is never shown.
        image.transparentIndex = static_cast<int>(image.colors.size());
        image.colors.push_back(GifColorType{});
        for (std::size_t i = 0; i < count; ++i)
            if (isTransparent(pixels[i]))
                image.indexes[i] = static_cast<GifByteType>(image.transparentIndex);
    }
    return write(image, width, height, error);
}

} // namespace platform
