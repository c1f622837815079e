/*
 * Applies and undoes the preview's restyling of rich text through the OV text helpers.
 * beautifyText either forces one font or clamps sizes, then recolours link underlines. The restore
 * methods bring back what those helpers changed.
 */
#include "app/preview/TextBeautifier.h"

#include "foundation/text/AttributedStringDisplay.h"
#include "foundation/text/AttributedStringLinks.h"
#include "platform/text/TextAttributes.h"

#include <algorithm>

TextObject TextBeautifier::beautifyText(TextObject text) const {
    auto* rich = std::get_if<platform::AttributedString>(&text);
    if (!rich) return text;
    // When richTextFont is set it wins, and the min and max sizes play no part.
    if (richTextFont)
        OV::changeToFont(*rich, *richTextFont, brightensText, defaultTextColor, sameColorForAll);
    else
        OV::transformWithMinFontSize(*rich, minFontSize, maxFontSize, brightensText,
                                     defaultTextColor, sameColorForAll);
    OV::changeLinkUnderlinesToColor(*rich, linkColor);
    return text;
}

void TextBeautifier::restoreOriginalText(platform::AttributedString& text) const {
    OV::restoreOriginalFontsAndColorsAndParagraphStyles(text);
    restoreLinksInText(text);
}

void TextBeautifier::restoreLinksInText(platform::AttributedString& text) const {
    OV::restoreOriginalAttribute(text, platform::AttributeName::link);
}

double TextBeautifier::cappedFontSize(double size) const {
    // With 11 and 24, a size of 8 gives 11, 30 gives 24 and 14 stays 14.
    return size < minFontSize ? minFontSize : std::min(size, maxFontSize);
}
