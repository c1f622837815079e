/*
 * Builds clamped colours and converts between RGB and HSB with the six-sector hexcone formulas.
 * Every colour is made through the constructor, which passes each component through unit(), so
 * hsb() always reads components in 0..1.
 */
#include "platform/base/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {

// NaN becomes 0, so that no conversion below ever sees a component it cannot order.
static double unit(double component) {
    return std::isnan(component) ? 0 : std::clamp(component, 0.0, 1.0);
}

Color::Color(double red, double green, double blue, double alpha)
    : red_(unit(red)), green_(unit(green)), blue_(unit(blue)), alpha_(unit(alpha)) {}

Color Color::fromHSB(double hue, double saturation, double brightness, double alpha) {
    const double s = unit(saturation);
    const double v = unit(brightness);
    // The colour wheel in six sectors of 60°, each blending two primaries.
    double sector = unit(hue) * 6;
    // Hue 1 gives sector 6, which wraps to sector 0 (red), so the switch never sees 6.
    if (sector >= 6) sector = 0;
    const double whole = std::floor(sector);
    // Hue 30/360 gives sector 0.5: whole 0 and f 0.5, so with s = v = 1 case 0 makes (1, 0.5, 0),
    // an orange.
    const double f = sector - whole;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (static_cast<int>(whole)) {
    case 0:
        return Color(v, t, p, alpha);
    case 1:
        return Color(q, v, p, alpha);
    case 2:
        return Color(p, v, t, alpha);
    case 3:
        return Color(p, q, v, alpha);
    case 4:
        return Color(t, p, v, alpha);
    default:
        return Color(v, p, q, alpha);
    }
}

Color::HSB Color::hsb() const {
    const double max = std::max({red_, green_, blue_});
    const double min = std::min({red_, green_, blue_});
    const double delta = max - min;
    double hue = 0;
    if (delta > 0) {
        if (max == red_)
            hue = (green_ - blue_) / delta;
        else if (max == green_)
            hue = (blue_ - red_) / delta + 2;
        else
            hue = (red_ - green_) / delta + 4;
        hue /= 6;
        // A red maximum gives (green − blue)/delta in −1..1; a negative hue wraps, so magenta (1,
        // 0, 1) gives −1/6, then 5/6.
        if (hue < 0) hue += 1;
    }
    return {hue, max > 0 ? delta / max : 0, max, alpha_};
}

bool Color::isApproximately(const Color& other, double tolerance) const {
    return std::abs(red_ - other.red_) <= tolerance &&
           std::abs(green_ - other.green_) <= tolerance &&
           std::abs(blue_ - other.blue_) <= tolerance &&
           std::abs(alpha_ - other.alpha_) <= tolerance;
}

} // namespace platform
