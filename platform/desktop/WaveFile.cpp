/*
 * Checks that bytes form a PCM RIFF WAVE file: readWaveFile loads at most maxFileBytes from a
 * path, and readWaveFormat walks the chunks, keeping the last fmt and data chunks seen, then
 * derives the frame count. Read failures carry POSIX's domain and errno; format failures use
 * errorDomain with code 1.
 */
#include "platform/desktop/WaveFile.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr const char* errorDomain = "platform.WaveFile";
// More than any short sound needs; a larger file is no event sound.
constexpr std::size_t maxFileBytes = 64u << 20;

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t little16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

std::optional<WaveFormat> fail(ErrorInfo* error, const std::string& why) {
    ErrorInfo::set(error, errorDomain, 1, "Not a playable WAVE file: " + why);
    return std::nullopt;
}

} // namespace

std::optional<WaveFormat> readWaveFormat(const Data& bytes, ErrorInfo* error) {
    const std::uint8_t* p = bytes.bytes();
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return fail(error, "no RIFF WAVE header");

    std::optional<WaveFormat> format;
    std::optional<std::uint32_t> dataBytes;
    // Chunks: a four-letter id, a 32-bit length, the body padded to an even length.
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint8_t* chunk = p + at;
        const std::uint32_t length = little32(chunk + 4);
        // The loop condition guarantees at + 8 <= size, so this subtraction cannot wrap, and a
        // length larger than the bytes left is caught.
        if (length > size - at - 8) return fail(error, "a chunk runs past the end");
        // A fmt chunk shorter than 16 bytes is skipped, which leaves format unset if it is the
        // only one.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            WaveFormat read;
            read.encoding = little16(chunk + 8);
            read.channels = little16(chunk + 10);
            read.sampleRate = little32(chunk + 12);
            read.bitsPerSample = little16(chunk + 22);
            format = read;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataBytes = length;
        }
        // Odd bodies are padded: a 3-byte chunk advances at by 8 + 3 + 1 = 12.
        at += 8 + std::size_t(length) + (length & 1);
    }
    if (!format) return fail(error, "no format chunk");
    if (!dataBytes) return fail(error, "no data chunk");
    // Only encodings 1 and 3 pass, and bits must be whole bytes, which the frame size below relies
    // on.
    if ((format->encoding != 1 && format->encoding != 3) || format->channels == 0 ||
        format->sampleRate == 0 || format->bitsPerSample == 0 || format->bitsPerSample % 8 != 0)
        return fail(error, "not plain PCM");
    // For 16-bit stereo a frame is 2 × 2 = 4 bytes, so 176400 data bytes give 44100 frames, one
    // second at 44100 Hz.
    format->frameCount = *dataBytes / (format->channels * (format->bitsPerSample / 8u));
    return format;
}

std::optional<WaveFormat> readWaveFile(const std::string& path, ErrorInfo* error) {
    int errorNumber = 0;
    auto bytes = readRegularFileContents(path, maxFileBytes, &errorNumber);
    if (!bytes) {
        ErrorInfo::set(error, posixErrorDomain, errorNumber,
                       "can't read '" + path + "': " + std::strerror(errorNumber));
        return std::nullopt;
    }
    return readWaveFormat(*bytes, error);
}

} // namespace platform
