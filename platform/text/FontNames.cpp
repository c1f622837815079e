/*
 * Turns the font names in documents into a Font and back. Reading trims the name and gives the
 * default Font for system names. Otherwise it strips the first matching face suffix into traits
 * and marks known fixed-pitch families monospace. Writing gives the family, or "system-ui", which
 * reading takes back as the system font.
 */
#include "platform/text/FontNames.h"

#include "platform/base/ASCII.h"

#include <array>

namespace platform {

namespace {

constexpr std::string_view systemFontName = "system-ui";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isSystemFontName(std::string_view name) {
    // Cocoa writes its interface font under private names that begin with a dot.
    return name.empty() || name == systemFontName || name.front() == '.';
}

bool isFixedPitchFamily(std::string_view family) {
    static constexpr std::array<std::string_view, 6> known = {
        "Courier", "Courier New", "Menlo", "Monaco", "Consolas", "monospace",
    };
    for (std::string_view name : known)
        if (family == name) return true;
    return endsWith(family, " Mono") || endsWith(family, "Mono");
}

} // namespace

Font fontFromName(std::string_view name) {
    name = trimmingAsciiSpace(name);
    Font font;
    if (isSystemFontName(name)) return font;

    struct Face {
        std::string_view suffix;
        unsigned traits;
    };
    // Combined faces come first: otherwise "-Oblique" would match "Helvetica-BoldOblique" and
    // leave "Helvetica-Bold" as the family.
    static constexpr std::array<Face, 7> faces = {{
        {"-BoldOblique", Font::bold | Font::italic},
        {"-BoldItalic", Font::bold | Font::italic},
        {"-Bold", Font::bold},
        {"-Oblique", Font::italic},
        {"-Italic", Font::italic},
        {"-Regular", 0},
        {"-Roman", 0},
    }};
    for (const Face& face : faces) {
        // A name that is only a suffix, such as "-Bold", keeps it as its family.
        if (name.size() > face.suffix.size() && endsWith(name, face.suffix)) {
            name.remove_suffix(face.suffix.size());
            font.traits = face.traits;
            break;
        }
    }
    font.family = std::string(name);
    // Checked on the stripped family, so "Menlo-Regular" becomes family "Menlo" with the monospace
    // trait.
    if (isFixedPitchFamily(font.family)) font.traits |= Font::monospace;
    return font;
}

std::string documentFontName(const Font& font) {
    return font.isSystemFont() ? std::string(systemFontName) : font.family;
}

} // namespace platform
