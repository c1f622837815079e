// Decodes arbitrary bytes as a picture at the program's own bound (40 megapixels, 160 MB at
// 4 bytes a pixel): shown at a twentieth of its size each way, as a queue row shows a large
// one, and whole.
// fuzz/run runs it with libFuzzer's resident-memory bound (fuzz/shown_image_at_bound.options)
// at what that bound may cost beside the fuzzer itself, so a decoder that holds more than the
// bound's bytes at once, or a run of decodings that keeps what the last one freed, is found.
// The freed blocks AddressSanitizer keeps aside for finding reuse after free would count
// as resident too: it keeps few here.

#include "platform/base/ErrorInfo.h"
#include "platform/image/BoundedDecoding.h"

#include <cstdint>

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > 256 * 1024) return 0;
    const platform::Data data(bytes, size);
    const platform::DecodeLimits limits;
    platform::ErrorInfo error;
    const platform::ShownImage shown = platform::decodeImageToShowWithinLimits(
        data,
        [](platform::Size own) {
            return platform::Size{own.width / 20, own.height / 20};
        },
        limits, &error);
    (void)shown.image.size();
    (void)platform::decodeImageWithinLimits(data, limits, &error).size();
    return 0;
}
