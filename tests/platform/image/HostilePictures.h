#pragma once

// Small files that stand for large pictures, made as the tests need them: the bytes of a
// picture of many pixels that compresses to almost nothing, as a hostile clipping would be.

#include "platform/base/Data.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace hostile {

inline void putLittle(std::string& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An 8-bit BMP compressed by runs (RLE8): a run of 255 pixels of colour `variant` starts each
// row of the first few, then the picture ends. About a kilobyte whatever its size.
inline platform::Data rle8BMP(int width, int height, int variant = 1) {
    std::string data;
    for (int row = 0; row < 4; ++row) {
        data += {static_cast<char>(255), static_cast<char>(variant & 0xff)};
        data += {0, 0}; // end of the row
    }
    data += {0, 1}; // end of the picture
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    std::string bytes = "BM";
    putLittle(bytes, offset + static_cast<std::uint32_t>(data.size()), 4);
    putLittle(bytes, 0, 4);
    putLittle(bytes, offset, 4);
    putLittle(bytes, 40, 4);
    putLittle(bytes, static_cast<std::uint32_t>(width), 4);
    putLittle(bytes, static_cast<std::uint32_t>(height), 4);
    putLittle(bytes, 1, 2); // planes
    putLittle(bytes, 8, 2); // bits a pixel
    putLittle(bytes, 1, 4); // RLE8
    putLittle(bytes, static_cast<std::uint32_t>(data.size()), 4);
    putLittle(bytes, 2835, 4);
    putLittle(bytes, 2835, 4);
    putLittle(bytes, 256, 4);
    putLittle(bytes, 0, 4);
    for (std::uint32_t colour = 0; colour < 256; ++colour)
        putLittle(bytes, (colour * 0x010305U + static_cast<std::uint32_t>(variant)) & 0xffffff, 4);
    return platform::Data::fromString(bytes + data);
}

// An RGB TIFF whose picture is one strip compressed by deflate: a gradient down the rows.
inline platform::Data deflatedTIFF(int width, int height) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("hostile-" + std::to_string(getpid()) + "-" + std::to_string(width) + "x" +
         std::to_string(height) + ".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(y * 255 / height);
            row[static_cast<std::size_t>(x) * 3 + 1] = 90;
            row[static_cast<std::size_t>(x) * 3 + 2] =
                static_cast<unsigned char>(x < width / 2 ? 30 : 220);
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    std::filesystem::remove(path);
    return platform::Data::fromString(bytes);
}

// A progressive JPEG of flat halves, its colour subsampled (4:2:0) or not (4:4:4).
inline platform::Data progressiveJPEG(int width, int height, bool subsampled) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    const int factor = subsampled ? 2 : 1;
    info.comp_info[0].h_samp_factor = factor;
    info.comp_info[0].v_samp_factor = factor;
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x) * 3] = x < width / 2 ? 200 : 20;
        row[static_cast<std::size_t>(x) * 3 + 1] = 120;
        row[static_cast<std::size_t>(x) * 3 + 2] = x < width / 2 ? 40 : 210;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    platform::Data data(out, size);
    std::free(out);
    return data;
}

inline int appendGIF(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return length;
}

// A GIF of one frame as large as its screen, in two colours, that asks for the screen to be
// put back as it was after it (what a reader keeps a second copy of the screen for).
inline platform::Data gifRestoringThePrevious(int width, int height) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendGIF, &error);
    if (!gif) return {};
    GifColorType colours[2] = {{200, 40, 40}, {30, 60, 220}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, width, height, 1, 0, map);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_PREVIOUS;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        line[static_cast<std::size_t>(x)] = x < width / 2 ? 0 : 1;
    for (int y = 0; y < height; ++y)
        EGifPutLine(gif, line.data(), width);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return platform::Data::fromString(bytes);
}

inline void appendPNG(png_structp png, png_bytep bytes, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(bytes), length);
}

inline void flushPNG(png_structp) {}

// A 16-bit RGBA PNG of one colour, which Qt's reader decodes at 8 bytes a pixel.
inline platform::Data sixteenBitPNG(int width, int height) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, appendPNG, flushPNG);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 8, 0x80);
    for (int y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return platform::Data::fromString(bytes);
}

} // namespace hostile
