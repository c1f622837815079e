// Not used by the program yet: the clipping preview popover.
#pragma once

#include "model/PasteboardContentsItem.h"
#include "platform/base/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <optional>

// The look of a clipping's text in the preview: rich text in one font or with its fonts kept
// between two sizes, colours fitted to the background, link underlines in the link colour;
// plain text in one font and colour (the text view applies those two). Every change can be
// undone before the text is stored again:
//
//     TextBeautifier beautifier;
//     beautifier.brightensText = true;                  // a dark background
//     TextObject shown = beautifier.beautifyText(text);
//     ...
//     beautifier.restoreOriginalText(edited);           // the clipping's own look again
struct TextBeautifier {
    bool brightensText = false;
    bool sameColorForAll = false;
    double minFontSize = 11;
    double maxFontSize = 24;
    // When set, all rich text is shown in it.
    std::optional<platform::Font> richTextFont;
    platform::Font plainTextFont = platform::Font::system();
    std::optional<platform::Color> defaultTextColor;
    platform::Color linkColor{0, 0.5, 1, 1};

    // Plain text comes back as it is; rich text restyled.
    TextObject beautifyText(TextObject text) const;
    // The fonts, colours, paragraph styles and links from before beautifyText().
    void restoreOriginalText(platform::AttributedString& text) const;
    // The links alone.
    void restoreLinksInText(platform::AttributedString& text) const;
    // The size kept between minFontSize and maxFontSize.
    double cappedFontSize(double size) const;
};
