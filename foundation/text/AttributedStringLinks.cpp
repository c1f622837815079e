/*
 * Adds, recolours and styles links in attributed text. The in-place edits go through
 * changeAttribute(), which asks a callback for each run's new value and saves the replaced one, so
 * restoreOriginalAttribute() can undo them. forEachLink() narrows that work to the runs that carry
 * a link. hyperlinkStyleWithUnderline() works on a copy with addAttribute() and saves nothing.
 */
#include "foundation/text/AttributedStringLinks.h"

#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringDisplay.h"
#include "foundation/text/LinkDetection.h"

namespace OV {

using platform::AttributedString;
using platform::AttributeValue;
using platform::Color;
using platform::TextRange;
namespace Name = platform::AttributeName;

namespace {

// Calls `change` with the range of every run that carries a link.
template <class Change> void forEachLink(AttributedString& text, Change change) {
    text.enumerateAttribute(Name::link, fullRange(text),
                            [&](const AttributeValue* link, TextRange run, bool&) {
                                if (link) change(run);
                            });
}

} // namespace

void addLinkAttributesToUnattributedLinks(AttributedString& text) {
    for (const DetectedLink& found : detectLinks(text.utf16())) {
        // A link is added only where the whole address is one run without a link: an
        // address that is partly linked already keeps the link it has.
        changeAttribute(
            text, Name::link, found.range,
            [&](const AttributeValue* link, TextRange run) -> std::optional<AttributeValue> {
                // Returning the existing link gives an equal value, so that run is left alone. A
                // run narrower than the address means another run inside it is linked, so nullopt
                // keeps this unlinked part without a link.
                if (link) return *link;
                if (run != found.range) return std::nullopt;
                return found.url;
            });
    }
}

void replaceLinksWithColor(AttributedString& text, const Color& color) {
    forEachLink(text, [&](TextRange run) {
        // Each colour attribute is set before the link is dropped, so the saved originals of both
        // let restoreOriginalAttribute() bring the link look back.
        for (const std::string_view name : allForegroundColorAttributes())
            changeAttribute(text, name, run,
                            [&](const AttributeValue*, TextRange) { return color; });
        changeAttribute(text, Name::link, run,
                        [](const AttributeValue*, TextRange) { return std::nullopt; });
    });
}

void changeLinkUnderlinesToColor(AttributedString& text, const Color& color) {
    forEachLink(text, [&](TextRange run) {
        changeAttribute(
            text, Name::underlineColor, run,
            [&](const AttributeValue* underline, TextRange) -> std::optional<AttributeValue> {
                // Returning nullopt where there is no underline colour changes nothing, so only
                // runs that already had one get `color`.
                if (!underline) return std::nullopt;
                return color;
            });
    });
}

AttributedString hyperlinkStyleWithUnderline(const AttributedString& text, bool underline) {
    static const Color linkBlue(0, 0.5, 1, 1);
    AttributedString result = text;
    const TextRange all = fullRange(result);
    // addAttribute() covers the whole range, so every run of the copy turns blue whatever colour
    // it had.
    result.addAttribute(Name::foregroundColor, linkBlue, all);
    if (underline) {
        result.addAttribute(Name::underlineStyle, platform::LineStyle::single, all);
        result.addAttribute(Name::underlineColor, linkBlue, all);
    }
    return result;
}

} // namespace OV
