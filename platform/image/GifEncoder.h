#pragma once

#include "platform/base/Data.h"

#include <cstdint>
#include <optional>

namespace platform {

struct ErrorInfo;

// Writes one-frame GIF files, which Qt's image plugins read but cannot write. Image uses it
// for ImageFormat::gif; nothing else needs to.
//
// GIF holds at most 256 colours and one fully transparent colour. Images of up to 256
// colours (255 when some pixels are transparent) keep every colour exactly; richer images
// are reduced by median cut (giflib's quantizer). Pixels whose alpha is below one half
// become transparent, the rest opaque.
class GifEncoder {
public:
    // `pixels` holds width × height 32-bit 0xAARRGGBB values (not premultiplied), row after
    // row. Fails, filling `error`, when a side is 0 or longer than the 65,535 pixels GIF can
    // record, or when giflib reports a failure.
    static std::optional<Data> encode(const std::uint32_t* pixels, int width, int height,
                                      ErrorInfo* error = nullptr);
};

} // namespace platform
