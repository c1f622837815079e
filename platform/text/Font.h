#pragma once

#include <string>

namespace platform {

// The font of a stretch of attributed text: a family name, a point size and the traits that
// survive every rich-text format we read and write (bold, italic, fixed pitch).
//
// An empty family stands for the desktop's system font, and a size of 0 for the default
// size, so `Font::system()` is "the system font at its usual size":
//
//     Font heading{"Helvetica", 18, Font::bold};
//     if (heading.isBold()) ...
struct Font {
    enum Trait : unsigned {
        bold = 1u << 0,
        italic = 1u << 1,
        monospace = 1u << 2,
    };

    std::string family;
    double pointSize = 0;
    unsigned traits = 0;

    static Font system(double pointSize = 0) { return Font{{}, pointSize, 0}; }

    bool isSystemFont() const { return family.empty(); }
    bool isBold() const { return (traits & bold) != 0; }
    bool isItalic() const { return (traits & italic) != 0; }
    bool isMonospace() const { return (traits & monospace) != 0; }

    // The same font at another size.
    Font withSize(double size) const { return Font{family, size, traits}; }

    bool operator==(const Font&) const = default;
};

} // namespace platform
