// A large picture decoded for a queue row (a picture 100 pixels high): scaled as it is read
// (decodeImageToShowWithinLimits) against decoded whole, then scaled, the way it was done
// before. The pictures (the argument): 0, a 20 MB PNG of noise (RGB, as bench/large_copy.py
// copies); 1, a 12-megapixel JPEG of smooth shading.
//
// Reported: the time of one decoding, and peak_over_data, the growth of the process's peak
// resident memory during it over the size of the file's bytes.

#include "bench/ProcessStats.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/QtImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <malloc.h>
#include <random>

namespace {

using bench::resetPeakResident;
using bench::statusBytes;

// Large blocks are mapped and given back when freed, so that what one decoding takes shows
// as growth of the peak (glibc otherwise keeps a freed picture's memory for the next).
const bool largeBlocksMapped = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return true;
}();

enum class Picture { noisePNG, photoJPEG };

platform::Data encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setCompression(1);
    writer.setQuality(90);
    writer.write(image);
    return platform::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

const platform::Data& pictureOf(Picture kind) {
    static const platform::Data noise = [] {
        QImage image(2580, 2580, QImage::Format_RGB888);
        std::mt19937 random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = image.scanLine(y);
            for (int x = 0; x < image.width() * 3; ++x)
                line[x] = static_cast<std::uint8_t>(random());
        }
        return encoded(image, "png");
    }();
    static const platform::Data photo = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x * 255 / image.width(), y * 255 / image.height(), (x + y) % 256);
        }
        return encoded(image, "jpeg");
    }();
    return kind == Picture::photoJPEG ? photo : noise;
}

platform::Size rowSize(platform::Size size) {
    return size.height <= 100 ? size : platform::Size{size.width * 100 / size.height, 100};
}

void report(benchmark::State& state, const platform::Data& data, double peakGrowth) {
    state.counters["peak_over_data"] = peakGrowth / static_cast<double>(data.size());
    state.counters["data_MB"] = static_cast<double>(data.size()) / 1e6;
}

void ScaledAsRead(benchmark::State& state) {
    const platform::Data& data = pictureOf(static_cast<Picture>(state.range(0)));
    double peakGrowth = 0;
    for (auto _ : state) {
        resetPeakResident();
        const double before = static_cast<double>(statusBytes("VmRSS"));
        platform::ShownImage shown = platform::decodeImageToShowWithinLimits(data, rowSize);
        benchmark::DoNotOptimize(shown);
        peakGrowth = std::max(peakGrowth, static_cast<double>(statusBytes("VmHWM")) - before);
        if (shown.image.isNull()) state.SkipWithError("no picture");
    }
    report(state, data, peakGrowth);
}

void DecodedWholeThenScaled(benchmark::State& state) {
    const platform::Data& data = pictureOf(static_cast<Picture>(state.range(0)));
    double peakGrowth = 0;
    for (auto _ : state) {
        resetPeakResident();
        const double before = static_cast<double>(statusBytes("VmRSS"));
        platform::Image image = platform::decodeImageWithinLimits(data);
        platform::Image shown = image.scaledToSize(rowSize(image.size()));
        image = {};
        benchmark::DoNotOptimize(shown);
        peakGrowth = std::max(peakGrowth, static_cast<double>(statusBytes("VmHWM")) - before);
        if (shown.isNull()) state.SkipWithError("no picture");
    }
    report(state, data, peakGrowth);
}

} // namespace

BENCHMARK(ScaledAsRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodedWholeThenScaled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
