#include "foundation/ui_support/ColorExtras.h"

#include "platform/base/ASCII.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace OV {

using platform::asciiHexValue;
using platform::Color;
using platform::isAsciiDigit;
using platform::isAsciiHexDigit;
using platform::toAsciiLower;

namespace {

// A forward-only reader over a text. Every scan first skips white space and line breaks;
// a scan that fails leaves the position where it was, one that succeeds moves past what
// it read.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Matches an ASCII keyword or punctuation without regard to case.
    bool scanString(std::string_view expected) {
        const std::size_t start = afterBlanks();
        if (text_.size() - start < expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (toAsciiLower(text_[start + i]) != toAsciiLower(expected[i])) return false;
        }
        position_ = start + expected.size();
        return true;
    }

    // A decimal number: optional sign, digits with an optional "." and fraction (at least
    // one digit in all), optional exponent.
    std::optional<double> scanDouble() {
        const std::size_t start = afterBlanks();
        std::size_t i = start;
        if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
        std::size_t end = skipDigits(i);
        bool anyDigit = end > i;
        if (end < text_.size() && text_[end] == '.') {
            const std::size_t fraction = end + 1;
            end = skipDigits(fraction);
            anyDigit = anyDigit || end > fraction;
        }
        if (!anyDigit) return {};
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            std::size_t exponent = end + 1;
            if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-'))
                ++exponent;
            if (skipDigits(exponent) > exponent) end = skipDigits(exponent);
        }
        position_ = end;
        return parseNumber(text_.substr(start, end - start));
    }

    // The longest run of hexadecimal digits (possibly empty).
    std::string_view scanHexDigits() {
        const std::size_t start = afterBlanks();
        std::size_t i = start;
        while (i < text_.size() && isAsciiHexDigit(text_[i]))
            ++i;
        if (i == start) return {};
        position_ = i;
        return text_.substr(start, i - start);
    }

    // Nothing but white space and line breaks is left.
    bool isAtEnd() const { return afterBlanks() == text_.size(); }

private:
    // strtod's rounding, overflow (to infinity) and underflow (to zero), with "." as the
    // decimal point whatever locale the program runs in.
    static double parseNumber(std::string_view number) {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string terminated(number);
        return strtod_l(terminated.c_str(), nullptr, cLocale);
    }

    std::size_t skipDigits(std::size_t i) const {
        while (i < text_.size() && isAsciiDigit(text_[i]))
            ++i;
        return i;
    }

    std::size_t afterBlanks() const {
        static const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
        std::size_t i = position_;
        while (i < text_.size()) {
            const auto cp = platform::decodeUtf8(text_, i);
            if (!blanks.contains(cp.value)) break;
            i += cp.length;
        }
        return i;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// One number of a functional form, and whether a "%" followed it.
struct Component {
    double value;
    bool percent;

    // The value over `scale`, or over 100 when it was a percentage.
    double over(double scale) const { return value / (percent ? 100 : scale); }
};

// "(" c1 "," c2 "," c3 ["," c4] ")". Consumes as far as it gets, even when it fails.
std::optional<std::array<Component, 4>> scanComponents(Scanner& scanner, bool withAlpha) {
    if (!scanner.scanString("(")) return {};
    std::array<Component, 4> components{{{0, false}, {0, false}, {0, false}, {1, false}}};
    const std::size_t count = withAlpha ? 4 : 3;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && !scanner.scanString(",")) return {};
        const auto value = scanner.scanDouble();
        if (!value) return {};
        components[i] = {*value, scanner.scanString("%")};
    }
    if (!scanner.scanString(")")) return {};
    return components;
}

// Tries "<keyword>A(...)" and then "<keyword>(...)" where the scanner stands.
std::optional<std::array<Component, 4>> scanFunction(Scanner& scanner, std::string_view keyword) {
    const bool withAlpha = scanner.scanString(std::string(keyword) + "A");
    if (!withAlpha && !scanner.scanString(keyword)) return {};
    return scanComponents(scanner, withAlpha);
}

std::uint8_t hexByte(char high, char low) {
    return static_cast<std::uint8_t>(asciiHexValue(high) * 16 + asciiHexValue(low));
}

std::optional<Color> scanHex(Scanner& scanner) {
    const bool numberSign = scanner.scanString("#");
    const std::string_view digits = scanner.scanHexDigits();
    std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
    if (digits.size() == 3 && numberSign) {
        for (std::size_t i = 0; i < 3; ++i)
            bytes[i] = hexByte(digits[i], digits[i]);
    } else if (digits.size() == 6 || digits.size() == 8) {
        for (std::size_t i = 0; i < digits.size() / 2; ++i)
            bytes[i] = hexByte(digits[2 * i], digits[2 * i + 1]);
    } else {
        return {};
    }
    return Color(bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0);
}

// A complete form is the answer only when nothing but blanks follows it.
std::optional<Color> whole(const Scanner& scanner, const Color& color) {
    if (!scanner.isAtEnd()) return {};
    return color;
}

} // namespace

std::optional<Color> colorFromString(std::string_view text) {
    Scanner scanner(text);
    if (const auto c = scanFunction(scanner, "RGB")) {
        const auto& [r, g, b, a] = *c;
        return whole(scanner, Color(r.over(255), g.over(255), b.over(255), a.over(1)));
    }
    if (const auto c = scanFunction(scanner, "HSL")) {
        const auto& [h, s, l, a] = *c;
        const double saturation = s.over(1);
        const double lightness = l.over(1);
        const double brightness = lightness + saturation * std::min(lightness, 1 - lightness);
        const double hsbSaturation = brightness != 0 ? 2 * (1 - lightness / brightness) : 0;
        return whole(scanner, Color::fromHSB(h.over(360), hsbSaturation, brightness, a.over(1)));
    }
    if (const auto c = scanFunction(scanner, "HSV")) {
        const auto& [h, s, v, a] = *c;
        return whole(scanner, Color::fromHSB(h.over(360), s.over(1), v.over(1), a.over(1)));
    }
    if (const auto c = scanHex(scanner)) return whole(scanner, *c);
    return {};
}

Color colorBrightenedByFactor(const Color& color, double factor) {
    const auto hsb = color.hsb();
    return Color::fromHSB(hsb.hue, hsb.saturation, hsb.brightness * factor, hsb.alpha);
}

} // namespace OV
