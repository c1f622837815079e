#pragma once

#include "platform/image/ScaledRows.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <cstdint>
#include <memory>

class QIODevice;

namespace platform {

// Where the rows of a picture go as a decoder reads them: the picture whole, or scaled down
// as the rows come (ScaledRows). Rows are 8-bit RGBA, alpha not premultiplied, as the file
// stores them (not yet turned the way its orientation says), in any order.
class RowTarget {
public:
    virtual ~RowTarget() = default;
    // The picture is `size` pixels as stored; false when the target can't take it.
    virtual bool begin(QSize size, bool hasAlpha) = 0;
    virtual void row(int y, const std::uint8_t* rgba) = 0;
    // The bytes the target holds for a picture of `size`, and a picture in it decoded at
    // `size` would want.
    virtual std::uint64_t bytesFor(QSize size) const = 0;
    // The picture, turned the way `turn` says; the null image when it has none.
    virtual QImage picture(QImageIOHandler::Transformations turn) = 0;
};

// The picture whole: Format_ARGB32 with alpha, else Format_RGB32, written turned as it comes
// (so that it is never held twice).
std::unique_ptr<RowTarget> wholePictureTarget(QImageIOHandler::Transformations turn);
// The picture scaled to `size` as stored (before turning), then turned.
std::unique_ptr<RowTarget> scaledPictureTarget(QSize size);

// How a decoding went.
enum class RowDecoding {
    done,
    // The decoder would need more than its bytes, or the picture is past the bound.
    tooLarge,
    failed,
    // A file this decoder leaves to another (a JPEG that is not progressive).
    notTaken,
};

// The decoders: each reads the device from its start, holds no more than `workingBytes`
// beside what the target holds, and hands its rows to the target. A picture of more pixels
// than `maxPixels` is not decoded.

// The first page of a TIFF: read a row at a time where its layout allows, else a strip or a
// row of tiles at a time; too large when a strip or tile takes more than the bytes.
RowDecoding decodeTIFFRows(QIODevice& device, RowTarget& target, std::uint64_t maxPixels,
                           std::uint64_t workingBytes);
// The first frame of a GIF, on its screen.
RowDecoding decodeGIFRows(QIODevice& device, RowTarget& target, std::uint64_t maxPixels,
                          std::uint64_t workingBytes);
// A progressive JPEG (notTaken for another), which libjpeg holds whole as coefficients:
// too large when they take more than the bytes. Decoded at an eighth, a quarter... of its
// size when `shown` (as stored) is much smaller, as jpegDecodingSize says.
RowDecoding decodeProgressiveJPEGRows(QIODevice& device, RowTarget& target, QSize shown,
                                      std::uint64_t maxPixels, std::uint64_t workingBytes);
// The size libjpeg decodes a JPEG of `stored` pixels at for showing it at `shown`: the
// smallest of an eighth, a quarter, three eighths... at least three times the size shown
// each way (else the whole).
QSize jpegDecodingSize(QSize stored, QSize shown);

// A picture Qt's readers decoded whole, in whatever format they chose, scaled to `size` a
// few rows at a time, so that it is never converted whole.
QImage scaledByRows(const QImage& image, QSize size);

} // namespace platform
