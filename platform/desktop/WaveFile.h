#pragma once

#include "platform/base/Data.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct ErrorInfo;

// What a sound file in the RIFF WAVE form holds, read from its header: enough to tell a
// playable file from anything else before a sound service is asked to play it.
struct WaveFormat {
    std::uint16_t encoding = 0; // 1 integer PCM, 3 floating-point PCM
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t frameCount = 0;

    double duration() const { return sampleRate ? double(frameCount) / sampleRate : 0; }
};

// The format of the WAVE bytes; nothing, with *error (domain "platform.WaveFile", code 1),
// when they are not a PCM WAVE file whose chunks fit the bytes given.
std::optional<WaveFormat> readWaveFormat(const Data& bytes, ErrorInfo* error = nullptr);
// The same for a file; a file that can't be read fails with POSIX's domain and errno.
std::optional<WaveFormat> readWaveFile(const std::string& path, ErrorInfo* error = nullptr);

} // namespace platform
