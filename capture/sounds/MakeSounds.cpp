// Makes the program's two event sounds, at build time, as 16-bit mono WAVE files:
//   Pop.wav          the paste sound: a short pitched pop, falling from about 800 Hz;
//   StaplePaper.wav  the copy sound: two quick metallic clicks over a brief paper rustle.
// They are synthesised here from a few decaying tones and seeded noise, so the same files
// come out of every build.
//
// Usage: MakeSounds <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr double pi = 3.14159265358979323846;

// Seeded noise in [-1, 1]: the same sequence every run.
struct Noise {
    std::uint32_t state = 0x2545F491u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

std::vector<double> pop() {
    std::vector<double> samples(std::size_t(0.09 * sampleRate));
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double frequency = 180 + 620 * std::exp(-t / 0.012);
        phase += 2 * pi * frequency / sampleRate;
        const double envelope = (1 - std::exp(-t / 0.001)) * std::exp(-t / 0.018);
        samples[i] = envelope * (std::sin(phase) + 0.25 * std::sin(2 * phase));
    }
    return samples;
}

std::vector<double> staplePaper() {
    std::vector<double> samples(std::size_t(0.16 * sampleRate));
    Noise noise;
    double low = 0; // a one-pole low-pass of the noise for the rustle
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / sampleRate;
        double value = 0;
        for (double start : {0.0, 0.045}) {
            if (t < start) continue;
            const double s = t - start;
            const double click = noise.next() * std::exp(-s / 0.004);
            const double ring = (std::sin(2 * pi * 2800 * s) + 0.6 * std::sin(2 * pi * 4150 * s)) *
                                std::exp(-s / 0.02);
            value += 0.8 * click + 0.35 * ring;
        }
        low += 0.25 * (noise.next() - low);
        if (t > 0.05) value += 0.5 * low * std::exp(-(t - 0.05) / 0.03);
        samples[i] = value;
    }
    return samples;
}

void put16(std::string& out, std::uint16_t value) {
    out += char(value & 0xff);
    out += char(value >> 8);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, std::uint16_t(value & 0xffff));
    put16(out, std::uint16_t(value >> 16));
}

// Scales the peak to 0.7 of full scale and writes the file; false when it can't.
bool writeWave(const std::string& path, std::vector<double> samples) {
    double peak = 0;
    for (double sample : samples)
        peak = std::max(peak, std::abs(sample));
    const double scale = peak > 0 ? 0.7 / peak : 0;
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, 1); // mono
    put32(out, sampleRate);
    put32(out, sampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (double sample : samples)
        put16(out, std::uint16_t(std::int16_t(std::lround(sample * scale * 32767))));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), std::streamsize(out.size()));
    return bool(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (!writeWave(folder + "/Pop.wav", pop()) ||
        !writeWave(folder + "/StaplePaper.wav", staplePaper())) {
        std::fprintf(stderr, "%s: can't write the sounds into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
