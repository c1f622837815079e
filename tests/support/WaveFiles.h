#pragma once

// WAVE files for tests of sounds: a silent PCM file of a given length and format.

#include <cstdint>
#include <fstream>
#include <string>

struct TestWave {
    std::uint16_t encoding = 1; // 1 integer PCM, 3 float
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
    double seconds = 0.1;
};

// The bytes of a silent file of that format.
inline std::string waveBytes(const TestWave& wave) {
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xff);
    };
    const std::uint32_t frameBytes = wave.channels * (wave.bitsPerSample / 8u);
    const auto frames = std::uint32_t(wave.seconds * wave.sampleRate);
    const std::uint32_t dataBytes = frames * frameBytes;
    std::string out = "RIFF";
    put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, wave.encoding, 2);
    put(out, wave.channels, 2);
    put(out, wave.sampleRate, 4);
    put(out, wave.sampleRate * frameBytes, 4);
    put(out, frameBytes, 2);
    put(out, wave.bitsPerSample, 2);
    out += "data";
    put(out, dataBytes, 4);
    out.append(dataBytes, wave.bitsPerSample == 8 ? char(0x80) : char(0));
    return out;
}

// Writes the file; answers its path.
inline std::string writeWave(const std::string& path, const TestWave& wave = {}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << waveBytes(wave);
    return path;
}
