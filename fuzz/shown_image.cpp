// Decodes arbitrary bytes as a picture shown at a third of its size each way, as a queue row
// shows a large PNG or JPEG: PNGs go through the reader that scales their rows as they come
// (falling back to Qt's reader when the file is damaged), JPEGs through libjpeg's scaling.
// Pictures are capped at a million pixels so every run ends in bounded time.

#include "platform/base/ErrorInfo.h"
#include "platform/image/BoundedDecoding.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > 256 * 1024) return 0;
    platform::DecodeLimits limits;
    limits.maxPixels = 1'000'000;
    platform::ErrorInfo error;
    const platform::ShownImage shown = platform::decodeImageToShowWithinLimits(
        platform::Data(bytes, size),
        [](platform::Size own) {
            return platform::Size{own.width / 3, own.height / 3};
        },
        limits, &error);
    (void)shown.image.size();
    return 0;
}
