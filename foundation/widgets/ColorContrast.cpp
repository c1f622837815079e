#include "foundation/widgets/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(float channel) {
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableInkOn(const QColor& ground, const QColor& preferred) {
    if (contrastRatio(preferred, ground) >= 3) return preferred;
    return contrastRatio(Qt::white, ground) >= contrastRatio(Qt::black, ground) ? QColor(Qt::white)
                                                                                : QColor(Qt::black);
}

QColor legibleTextColorOn(const QColor& ground, const QColor& color) {
    if (contrastRatio(color, ground) >= legibleTextContrast) return color;
    // Towards white or black, whichever reads better on the ground.
    const bool lighten = contrastRatio(Qt::white, ground) >= contrastRatio(Qt::black, ground);
    const QColor hsl = color.toHsl();
    const auto shade = [&](double lightness) {
        QColor made =
            QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(lightness), color.alphaF());
        return made.toRgb();
    };
    // Lightness changes the luminance in one direction only: the least change that reads,
    // with a little to spare, so that the rounding of drawn pixels and blended grounds keeps
    // the text above the bound.
    const double wanted = legibleTextContrast + 0.1;
    double near = hsl.lightnessF(), far = lighten ? 1.0 : 0.0;
    if (contrastRatio(shade(far), ground) < wanted) {
        QColor plain = lighten ? QColor(Qt::white) : QColor(Qt::black);
        plain.setAlphaF(color.alphaF());
        return plain;
    }
    for (int step = 0; step < 24; ++step) {
        const double middle = (near + far) / 2;
        if (contrastRatio(shade(middle), ground) >= wanted)
            far = middle;
        else
            near = middle;
    }
    return shade(far);
}
