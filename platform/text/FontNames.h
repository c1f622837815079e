#pragma once

#include "platform/text/Font.h"

#include <string>
#include <string_view>

namespace platform {

// The names fonts go by in documents, for the RTF and HTML readers and writers.
//
// Documents name fonts in two ways: by family ("Helvetica", with bold and italic given
// apart) and by a face's PostScript-style name ("Helvetica-BoldOblique", "Menlo-Regular"),
// which Cocoa writes into RTF font tables. Reading turns both into a family and traits;
// writing names the family. The system font is "system-ui" in documents we write (the CSS
// name of the desktop's interface font); the names other systems use for theirs read as
// the system font too.

// The family and the traits a font name implies (point size 0). Fixed-pitch families that
// are widely known ("Courier", "Menlo", names ending in "Mono") get the monospace trait.
Font fontFromName(std::string_view name);

// The name to write for the font's family.
std::string documentFontName(const Font& font);

} // namespace platform
