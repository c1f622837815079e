#pragma once

namespace platform {

// A colour as red, green, blue and alpha, each a double in 0..1 (sRGB, not premultiplied).
// Components outside 0..1 are clamped (and NaN read as 0) when the colour is made, so
// every Color is displayable as it stands.
//
// Also convertible to and from hue, saturation and brightness (HSB, also called HSV), with
// hue in 0..1 for a full turn:
//
//     auto orange = platform::Color::fromHSB(30.0 / 360, 1, 1);
//     auto hsb = orange.hsb(); // {0.0833, 1, 1, 1}
class Color {
public:
    struct HSB {
        double hue;
        double saturation;
        double brightness;
        double alpha;
    };

    // Opaque black.
    Color() = default;
    Color(double red, double green, double blue, double alpha = 1.0);

    // Hue 1 is the same as hue 0 (red).
    static Color fromHSB(double hue, double saturation, double brightness, double alpha = 1.0);

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }

    // Grays (saturation 0) have hue 0; black has saturation 0 too.
    HSB hsb() const;

    bool operator==(const Color&) const = default;

    // True when every component differs by at most `tolerance`; colours computed along
    // different paths (HSB round trips, divisions by 255) rarely compare exactly equal.
    bool isApproximately(const Color& other, double tolerance = 1e-9) const;

private:
    double red_ = 0;
    double green_ = 0;
    double blue_ = 0;
    double alpha_ = 1;
};

} // namespace platform
