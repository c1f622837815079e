// The CSS of CSSStyle.h: values are parsed by hand, as the few forms pasted documents use
// need no tokenizer, and declarations are split at ";" and ":" without regard to quotes or
// comments, as the reader has always read them.

#include "platform/text/CSSStyle.h"

#include "platform/base/ASCII.h"
#include "platform/text/Font.h"
#include "platform/text/FontNames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// A length in points; `em` relative to `fontSize` points.
std::optional<double> parseLength(std::string_view value, double fontSize) {
    // The value is trimmed and copied into a `std::string` so that `strtod` has a terminated
    // buffer. `strtod` reads the longest number at the front and leaves `end` just after it.
    const std::string text(trimmingAsciiSpace(value));
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Input with no leading number is rejected, and so are infinite and NaN results.
    if (end == text.c_str() || !std::isfinite(number)) return std::nullopt;
    // The unit is everything after the number, lowercased so "PT" and "pt" match. A space between
    // number and unit leaves " pt", which matches no unit and returns nullopt.
    std::string unit(end);
    asciiLowercaseInPlace(unit);
    double points;
    // Worked examples: "16px" gives 12 points (0.75 pt per px), "1.5em" with fontSize 12 gives 18,
    // "50%" of 12 gives 6, and "2.54cm" gives 72. A bare number is accepted only when it is 0.
    if (unit == "pt")
        points = number;
    else if (unit == "px" || (unit.empty() && number == 0))
        points = number * 0.75;
    else if (unit == "em" || unit == "rem")
        points = number * fontSize;
    else if (unit == "%")
        points = number * fontSize / 100;
    else if (unit == "in")
        points = number * 72;
    else if (unit == "cm")
        points = number * 72 / 2.54;
    else if (unit == "mm")
        points = number * 72 / 25.4;
    else
        return std::nullopt;
    // Every result is clamped to ±100000 points, whatever the unit.
    return std::clamp(points, -100000.0, 100000.0);
}

// A font-size value: a keyword of the absolute scale or a positive length.
std::optional<double> parseFontSize(std::string_view value, double parentSize) {
    // The keywords are in CSS pixels, so a match is scaled by 0.75; for example "medium" becomes
    // 12 points.
    static const std::unordered_map<std::string_view, double> keywords = {
        {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
        {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
    };
    // The caller passes the lowercased value, so only the trimmed keyword needs matching here.
    if (const auto it = keywords.find(trimmingAsciiSpace(value)); it != keywords.end())
        return it->second * 0.75;
    const auto size = parseLength(value, parentSize);
    // Zero and negative sizes are rejected. Relative units (em, %) resolve against `parentSize`.
    if (!size || *size <= 0) return std::nullopt;
    return size;
}

// The families of a font-family value, in order, without their quotes.
std::vector<std::string> fontFamilies(std::string_view value) {
    std::vector<std::string> families;
    std::size_t from = 0;
    // The loop uses `<=` so the segment after the last comma, or the whole value when there is
    // none, is read; `from` then becomes size+1 and the loop ends. `"Times New Roman", serif`
    // yields Times New Roman and serif.
    while (from <= value.size()) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) comma = value.size();
        std::string family(trimmingAsciiSpace(value.substr(from, comma - from)));
        // Only the first character is checked. When it is a quote, the first and last characters
        // are both dropped, whatever the last one is.
        if (family.size() >= 2 && (family[0] == '"' || family[0] == '\''))
            family = family.substr(1, family.size() - 2);
        if (!family.empty()) families.push_back(family);
        from = comma + 1;
    }
    return families;
}

// The first family decides the font; "monospace" anywhere in the list asks for a fixed pitch.
void applyFontFamily(CSSStyle& s, std::string_view value) {
    const std::vector<std::string> families = fontFamilies(value);
    if (families.empty()) return;
    // `fixedPitch` is overwritten rather than combined: it is true only when "monospace" is listed
    // or the first family's font is monospace.
    s.fixedPitch = std::find(families.begin(), families.end(), "monospace") != families.end();
    // A leading "monospace" leaves the family empty instead of naming a font.
    if (families[0] == "monospace") {
        s.family = "";
    } else {
        // The named font can only turn bold and italic on. It never clears what earlier
        // declarations set.
        const Font font = fontFromName(families[0]);
        s.family = font.family;
        s.fixedPitch = s.fixedPitch || font.isMonospace();
        s.bold = s.bold || font.isBold();
        s.italic = s.italic || font.isItalic();
    }
}

// Applies a property that styles text (on any element); false when `property` is none of
// them. `lower` is the value lowercased.
bool applyTextProperty(CSSStyle& s, const CSSStyle& parent, std::string_view property,
                       std::string_view value, const std::string& lower) {
    // For each colour property, a value `parseCSSColor` rejects leaves the field as it was.
    // "background" counts only when its whole value is one colour.
    if (property == "color") {
        if (auto color = parseCSSColor(value)) s.foreground = color->color;
    } else if (property == "background-color" || property == "background") {
        if (auto color = parseCSSColor(value)) s.background = color->color;
    } else if (property == "text-decoration-color") {
        if (auto color = parseCSSColor(value)) s.underlineColor = color->color;
    } else if (property == "-webkit-text-stroke-color") {
        if (auto color = parseCSSColor(value)) s.strokeColor = color->color;
    } else if (property == "font-weight") {
        // Numeric weights go through `atoi`: "700" sets bold, "400" clears it, and anything that
        // reads as 0 or below changes nothing.
        if (lower == "bold" || lower == "bolder")
            s.bold = true;
        else if (lower == "normal" || lower == "lighter")
            s.bold = false;
        else if (const int weight = std::atoi(lower.c_str()); weight > 0)
            s.bold = weight >= 600;
    } else if (property == "font-style") {
        // `rfind(x, 0) == 0` is a prefix test, so "oblique 10deg" also counts as italic.
        if (lower == "italic" || lower.rfind("oblique", 0) == 0)
            s.italic = true;
        else if (lower == "normal")
            s.italic = false;
    } else if (property == "font-size") {
        // Here em and % resolve against the parent's size, since a font-size cannot be relative to
        // itself.
        if (auto size = parseFontSize(lower, parent.fontSizeForUnits())) s.pointSize = *size;
    } else if (property == "font-family") {
        applyFontFamily(s, value);
    } else if (property == "text-decoration" || property == "text-decoration-line") {
        // "none" clears both lines first, then the later checks set them again. So "none
        // underline" ends up underlined.
        if (lower.find("none") != std::string::npos) {
            s.underline = s.strikethrough = LineStyle::none;
        }
        if (lower.find("underline") != std::string::npos) s.underline = LineStyle::single;
        if (lower.find("line-through") != std::string::npos) s.strikethrough = LineStyle::single;
    } else if (property == "white-space") {
        // Any value starting with "pre" (pre, pre-wrap, pre-line) preserves whitespace, as does
        // break-spaces; every other value turns it off.
        s.preservesWhitespace = lower.rfind("pre", 0) == 0 || lower == "break-spaces";
    } else {
        // Returning false lets `applyCSSDeclarations` try the property as a paragraph property.
        return false;
    }
    return true;
}

// Margins add to what the enclosing blocks indent; "margin" takes one to four lengths (top,
// right, bottom, left, with the missing ones repeated), the other properties one.
void applyMargin(CSSStyle& s, const CSSStyle& parent, std::string_view property,
                 const std::string& lower) {
    // Up to four space-separated lengths are collected. A length that fails to parse stays as
    // nullopt, keeping the positions of the others, and leaves its side unchanged.
    std::vector<std::optional<double>> lengths;
    std::size_t from = 0;
    while (from < lower.size() && lengths.size() < 4) {
        while (from < lower.size() && lower[from] == ' ')
            ++from;
        std::size_t to = lower.find(' ', from);
        if (to == std::string::npos) to = lower.size();
        // Units here resolve against this element's own font size, not the parent's.
        if (to > from)
            lengths.push_back(parseLength(lower.substr(from, to - from), s.fontSizeForUnits()));
        from = to;
    }
    if (lengths.empty()) return;
    std::optional<double> top, right, bottom, left;
    // Shorthand expansion: "10pt 20pt" gives top=bottom=10 and right=left=20; "1pt 2pt 3pt" gives
    // left=right=2.
    if (property == "margin") {
        top = lengths[0];
        right = lengths.size() > 1 ? lengths[1] : top;
        bottom = lengths.size() > 2 ? lengths[2] : top;
        left = lengths.size() > 3 ? lengths[3] : right;
    } else if (property == "margin-top") {
        top = lengths[0];
    } else if (property == "margin-bottom") {
        bottom = lengths[0];
    } else if (property == "margin-left" || property == "padding-left") {
        left = lengths[0];
    } else {
        // Only margin-right and padding-right reach this branch.
        right = lengths[0];
    }
    if (top) s.spaceBefore = *top;
    if (bottom) s.spaceAfter = *bottom;
    // Indents accumulate on top of the parent's, while the vertical spacing replaces any earlier
    // value.
    if (left) s.leftIndent = parent.leftIndent + *left;
    if (right) s.rightIndent = parent.rightIndent + *right;
}

// Applies a property of a block's paragraphs; others are ignored.
void applyParagraphProperty(CSSStyle& s, const CSSStyle& parent, std::string_view property,
                            const std::string& lower) {
    // Unrecognised alignment keywords leave the alignment as it was.
    if (property == "text-align") {
        if (lower == "left" || lower == "start")
            s.alignment = ParagraphStyle::Alignment::left;
        else if (lower == "right" || lower == "end")
            s.alignment = ParagraphStyle::Alignment::right;
        else if (lower == "center" || lower == "middle")
            s.alignment = ParagraphStyle::Alignment::center;
        else if (lower == "justify")
            s.alignment = ParagraphStyle::Alignment::justified;
    } else if (property == "text-indent") {
        if (auto length = parseLength(lower, s.fontSizeForUnits())) s.textIndent = *length;
    } else if (property == "margin" || property == "margin-top" || property == "margin-right" ||
               property == "margin-bottom" || property == "margin-left" ||
               property == "padding-left" || property == "padding-right") {
        applyMargin(s, parent, property, lower);
    }
}

} // namespace

std::optional<CSSColor> parseCSSColor(std::string_view value) {
    std::string text(trimmingAsciiSpace(value));
    asciiLowercaseInPlace(text);
    // "transparent" returns a default-constructed `CSSColor`.
    if (text == "transparent") return CSSColor{};
    // CSS colour names, each mapped to its colour packed as 0xRRGGBB.
    static const std::unordered_map<std::string_view, std::uint32_t> names = {
        {"black", 0x000000},   {"silver", 0xc0c0c0}, {"gray", 0x808080}, {"grey", 0x808080},
        {"white", 0xffffff},   {"maroon", 0x800000}, {"red", 0xff0000},  {"purple", 0x800080},
        {"fuchsia", 0xff00ff}, {"green", 0x008000},  {"lime", 0x00ff00}, {"olive", 0x808000},
        {"yellow", 0xffff00},  {"navy", 0x000080},   {"blue", 0x0000ff}, {"teal", 0x008080},
        {"aqua", 0x00ffff},    {"orange", 0xffa500},
    };
    // Unpacks a 0xRRGGBB value into channels from 0 to 1.
    const auto fromRGB = [](std::uint32_t rgb, double alpha = 1) {
        return CSSColor{Color(((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                              (rgb & 255) / 255.0, alpha)};
    };
    if (const auto it = names.find(text); it != names.end()) return fromRGB(it->second);
    // The text is already lowercased, so only lowercase hex digits need accepting.
    if (!text.empty() && text[0] == '#') {
        const std::string digits = text.substr(1);
        if (digits.empty() || digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        // The value is parsed before the length check; lengths other than 3, 4, 6 or 8 return
        // nullopt below.
        const auto value = std::strtoul(digits.c_str(), nullptr, 16);
        switch (digits.size()) {
        case 3:
        case 4: {
            // A short-form digit is repeated by multiplying by 17: "f" gives 255, so "#abc" reads
            // as "#aabbcc".
            const auto nibble = [&](int i) {
                return static_cast<std::uint32_t>(std::stoul(digits.substr(i, 1), nullptr, 16) *
                                                  17);
            };
            const double alpha = digits.size() == 4 ? nibble(3) / 255.0 : 1;
            return fromRGB(nibble(0) << 16 | nibble(1) << 8 | nibble(2), alpha);
        }
        case 6:
            return fromRGB(static_cast<std::uint32_t>(value));
        case 8:
            // Eight digits are RRGGBBAA: shifting right by 8 leaves the RGB part, and the low byte
            // is alpha. "#ff000080" gives red with alpha 128/255.
            return fromRGB(static_cast<std::uint32_t>(value >> 8), (value & 255) / 255.0);
        default:
            return std::nullopt;
        }
    }
    // The functional form needs a '(' and a closing ')'. An empty text returns before `back()` is
    // reached, because `find` fails first.
    const std::size_t open = text.find('(');
    if (open == std::string::npos || text.back() != ')') return std::nullopt;
    const std::string function(trimmingAsciiSpace(std::string_view(text).substr(0, open)));
    if (function != "rgb" && function != "rgba") return std::nullopt;
    // Components are separated by commas, or by spaces with "/" before alpha.
    std::string inside = text.substr(open + 1, text.size() - open - 2);
    // Commas and the slash become spaces, so comma-separated and space-separated syntax are both
    // read by one `strtod` loop.
    std::replace(inside.begin(), inside.end(), ',', ' ');
    std::replace(inside.begin(), inside.end(), '/', ' ');
    std::vector<double> components;
    const char* cursor = inside.c_str();
    // A fifth number may be read so that it makes the count invalid below, rather than being left
    // in the text.
    while (components.size() < 5) {
        char* end = nullptr;
        double number = std::strtod(cursor, &end);
        if (end == cursor) break;
        // A channel percentage scales to 255 (50% gives 127.5, rounded to 128). An alpha
        // percentage scales to the 0–1 range.
        const bool percent = *end == '%';
        if (percent) ++end;
        const bool isAlpha = components.size() == 3;
        if (percent) number = isAlpha ? number / 100 : number * 255 / 100;
        components.push_back(number);
        cursor = end;
    }
    // Exactly three or four numbers are required, and only spaces may remain after them.
    if ((components.size() != 3 && components.size() != 4) || trimmingAsciiSpace(cursor) != "")
        return std::nullopt;
    // Channels are rounded and clamped to 0–255; alpha is clamped to 0–1 without rounding.
    const auto channel = [](double v) { return std::clamp(std::round(v), 0.0, 255.0) / 255.0; };
    return CSSColor{Color(channel(components[0]), channel(components[1]), channel(components[2]),
                          components.size() == 4 ? std::clamp(components[3], 0.0, 1.0) : 1.0)};
}

// `s` receives the declarations, `parent` supplies the base for relative sizes and indents, and
// `block` allows paragraph properties.
void applyCSSDeclarations(CSSStyle& s, const CSSStyle& parent, std::string_view css, bool block) {
    std::size_t start = 0;
    // As in `fontFamilies`, `<=` makes sure the text after the last ';' is read. Empty pieces and
    // pieces without a colon are skipped.
    while (start <= css.size()) {
        std::size_t end = css.find(';', start);
        if (end == std::string_view::npos) end = css.size();
        const std::string_view declaration = css.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        std::string property(trimmingAsciiSpace(declaration.substr(0, colon)));
        asciiLowercaseInPlace(property);
        // The value keeps its case for font family names, and `lower` serves the keyword checks.
        std::string value(trimmingAsciiSpace(declaration.substr(colon + 1)));
        // "!important" and everything after it is cut, and the declaration still applies.
        if (const std::size_t important = value.find("!important"); important != std::string::npos)
            value = std::string(trimmingAsciiSpace(std::string_view(value).substr(0, important)));
        const std::string lower = asciiLowercased(value);
        // Paragraph properties are tried only on blocks, and only when the name is not a text
        // property.
        if (!applyTextProperty(s, parent, property, value, lower) && block)
            applyParagraphProperty(s, parent, property, lower);
    }
}

} // namespace platform
