#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

namespace platform {

// A PNG read from the device and scaled down to `size` as its rows come, so that the
// full-size picture is never in memory: what is held is one row of the file, the zlib state
// and the sums of the scaled picture (four floats a pixel). The scaling averages the pixels
// each scaled pixel covers, with alpha premultiplied (as QImage's smooth scaling does); the
// result is Format_ARGB32_Premultiplied when the PNG has alpha (or a transparent colour),
// else Format_RGB32. 16-bit samples are rounded to 8 bits; interlaced (Adam7) files are read
// pass by pass.
//
// The null QImage when the device doesn't hold a whole, sound PNG, or when `size` is empty or
// larger than the PNG's either way. The device is read from where it stands.
QImage readScaledPNG(QIODevice& device, QSize size);

} // namespace platform
