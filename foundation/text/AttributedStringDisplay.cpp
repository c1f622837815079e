/*
 * Restyles attributed text for display in a way that can be undone. Every change goes through
 * changeAttribute, which saves each run's original value under a "Saved"-prefixed attribute before
 * overwriting it. It writes only where nothing is saved yet, so repeated transforms keep the first
 * original. restoreOriginalAttribute puts the saved values back and removes the copies.
 * transformWithMinFontSize changes colours, background, fonts and paragraph styles, and
 * restoreOriginalFontsAndColorsAndParagraphStyles restores the same attributes.
 */
#include "foundation/text/AttributedStringDisplay.h"

#include "foundation/text/AttributedStringAttributes.h"
#include "platform/base/UserDefaults.h"

#include <algorithm>

namespace OV {

using platform::AttributedString;
using platform::AttributeValue;
using platform::Color;
using platform::TextRange;
namespace Name = platform::AttributeName;

namespace {

// True when the code's result leaves the attribute as it is: both values absent, or both present
// and equal.
bool sameValue(const AttributeValue* current, const std::optional<AttributeValue>& next) {
    return current ? next && *next == *current : !next;
}

std::optional<AttributeValue> asValue(const std::optional<Color>& color) {
    if (!color) return std::nullopt;
    return *color;
}

// A value that is not a colour counts as zero red, green, blue and alpha for the rules below.
Color colorOf(const AttributeValue& value) {
    if (const auto* color = std::get_if<Color>(&value)) return *color;
    return Color(0, 0, 0, 0);
}

// The result is opaque whatever the input's alpha.
Color inverse(const Color& c) {
    return Color(1 - c.red(), 1 - c.green(), 1 - c.blue(), 1.0);
}

// The six-argument brighten and darken rules: the same steps with the comparisons turned
// round. Colours beyond the flip threshold on every component are inverted; brightness is
// moved to its bound and alpha raised to its bound; a colour within both bounds stays.
AttributeValue shiftBrightness(const Color& c, const AttributeValue& value, bool brighten,
                               double brightnessBound, double alphaBound, double flip) {
    const auto beyond = [&](double component) {
        return brighten ? component <= flip : component >= flip;
    };
    // Brightening with flip 0.2, rgb (0.1, 0.1, 0.1) has every component at or below 0.2 and
    // becomes opaque (0.9, 0.9, 0.9). (0.1, 0.5, 0.1) does not, and it goes on to the HSB step.
    if (beyond(c.red()) && beyond(c.green()) && beyond(c.blue())) return inverse(c);
    const auto hsb = c.hsb();
    const double brightness = brighten ? std::max(hsb.brightness, brightnessBound)
                                       : std::min(hsb.brightness, brightnessBound);
    // Returning the original value makes sameValue true, so changeAttribute neither saves nor
    // rewrites this run.
    if (brightness == hsb.brightness && c.alpha() >= alphaBound) return value;
    // Alpha only rises here: with alpha bound 1.0, every changed colour comes out opaque.
    return Color::fromHSB(hsb.hue, hsb.saturation, brightness, std::max(c.alpha(), alphaBound));
}

// Changes every run of one colour attribute over the whole text by `rule`, which sees the
// run's colour; runs without a colour, and all runs when `sameColorForAll`, get `uncolored`.
template <class Rule>
void changeColors(AttributedString& text, std::string_view name,
                  const std::optional<Color>& uncolored, bool sameColorForAll, Rule rule) {
    changeAttribute(text, name, fullRange(text),
                    [&](const AttributeValue* value, TextRange) -> std::optional<AttributeValue> {
                        // With sameColorForAll set, coloured runs are replaced too. An empty
                        // uncolored then removes the attribute from them.
                        if (!value || sameColorForAll) return asValue(uncolored);
                        return rule(colorOf(*value), *value);
                    });
}

// Text blocks and indents would lay a preview out like a page; the list shows the text
// flush instead.
std::optional<AttributeValue> flattenParagraphStyle(const AttributeValue* value, TextRange) {
    if (!value) return std::nullopt;
    const auto* style = std::get_if<platform::ParagraphStyle>(value);
    if (!style) return *value;
    platform::ParagraphStyle flat = *style;
    flat.textBlocks.clear();
    flat.firstLineHeadIndent = flat.headIndent = flat.tailIndent = 0;
    return flat;
}

} // namespace

std::string savedAttribute(std::string_view name) {
    return "Saved" + std::string(name);
}

void changeAttribute(AttributedString& text, std::string_view name, TextRange range,
                     const AttributeCode& code) {
    const std::string saved = savedAttribute(name);
    text.enumerateAttribute(name, range, [&](const AttributeValue* value, TextRange run, bool&) {
        const std::optional<AttributeValue> next = code(value, run);
        if (sameValue(value, next)) return;
        // Saved piece by piece: a run may join characters whose value was saved by an
        // earlier transform with characters that still hold their original one.
        const AttributeValue original =
            value ? *value : AttributeValue(std::string(attributeDoesNotExist));
        text.enumerateAttribute(saved, run,
                                [&](const AttributeValue* existing, TextRange piece, bool&) {
                                    // Pieces that already hold a saved value keep it, so after two
                                    // transforms the value from before the first one survives.
                                    if (!existing) text.addAttribute(saved, original, piece);
                                });
        if (next)
            text.addAttribute(name, *next, run);
        else
            text.removeAttribute(name, run);
    });
}

void restoreOriginalAttribute(AttributedString& text, std::string_view name) {
    const std::string saved = savedAttribute(name);
    text.enumerateAttribute(saved, fullRange(text),
                            [&](const AttributeValue* value, TextRange run, bool&) {
                                if (!value) return;
                                const auto* marker = std::get_if<std::string>(value);
                                // The marker means the attribute was absent before, so restoring
                                // removes it.
                                if (marker && *marker == attributeDoesNotExist)
                                    text.removeAttribute(name, run);
                                else
                                    text.addAttribute(name, *value, run);
                                // With the saved copy dropped, a second restore does nothing, and
                                // the next transform saves afresh.
                                text.removeAttribute(saved, run);
                            });
}

void restoreOriginalFontsAndColorsAndParagraphStyles(AttributedString& text) {
    for (const std::string_view name : allForegroundColorAttributes())
        restoreOriginalAttribute(text, name);
    restoreOriginalAttribute(text, Name::backgroundColor);
    restoreOriginalAttribute(text, Name::font);
    restoreOriginalAttribute(text, Name::paragraphStyle);
}

void transformWithMinFontSize(AttributedString& text, double minSize, double maxSize,
                              const std::optional<platform::Font>& orUseFont, bool brightened,
                              const std::optional<Color>& defaultColor, bool sameColorForAll) {
    // Darkening caps brightness at 0.65, makes changed colours opaque, and inverts colours with
    // every component at or above 0.85. Brightening raises brightness to at least 0.8 and alpha to
    // at least 0.1, and inverts colours with every component at or below 0.2.
    for (const std::string_view name : allForegroundColorAttributes()) {
        if (brightened)
            brightenColorAttribute(text, name, 0.8, 0.1, 0.2, defaultColor, sameColorForAll);
        else
            darkenColorAttribute(text, name, 0.65, 1.0, 0.85, defaultColor, sameColorForAll);
    }
    // Background colours are removed everywhere; their old values are saved for restoring.
    changeAttribute(text, Name::backgroundColor, fullRange(text),
                    [](const AttributeValue*, TextRange) { return std::nullopt; });
    if (orUseFont)
        changeToFont(text, *orUseFont);
    else
        capFontsBetweenMinSize(text, minSize, maxSize);
    // Paragraph styles are flattened unless the user default KeepOriginalParagraphStyles is set.
    if (!platform::UserDefaults::standard().boolForKey("KeepOriginalParagraphStyles"))
        changeAttribute(text, Name::paragraphStyle, fullRange(text), flattenParagraphStyle);
}

void transformWithMinFontSize(AttributedString& text, double minSize, double maxSize,
                              bool brightened, const std::optional<Color>& defaultColor,
                              bool sameColorForAll) {
    transformWithMinFontSize(text, minSize, maxSize, std::nullopt, brightened, defaultColor,
                             sameColorForAll);
}

void changeToFont(AttributedString& text, const platform::Font& font, bool brightened,
                  const std::optional<Color>& defaultColor, bool sameColorForAll) {
    // The sizes 0 and 0 go unused, because a given font replaces every run's font instead of size
    // capping.
    transformWithMinFontSize(text, 0, 0, font, brightened, defaultColor, sameColorForAll);
}

void changeToFont(AttributedString& text, const platform::Font& font) {
    // Every run gets the font, including runs that had none; their absence is saved as the marker.
    changeAttribute(text, Name::font, fullRange(text),
                    [&](const AttributeValue*, TextRange) { return font; });
}

void capFontsBetweenMinSize(AttributedString& text, double minSize, double maxSize) {
    changeAttribute(text, Name::font, fullRange(text),
                    [&](const AttributeValue* value, TextRange) -> std::optional<AttributeValue> {
                        if (!value) return std::nullopt;
                        const auto* font = std::get_if<platform::Font>(value);
                        // Non-font values and fonts of size 0 stay as they are. With bounds 9 and
                        // 14, size 18 becomes 14, 7 becomes 9, and 12 stays.
                        if (!font || font->pointSize == 0) return *value;
                        if (font->pointSize > maxSize) return font->withSize(maxSize);
                        if (font->pointSize < minSize) return font->withSize(minSize);
                        return *value;
                    });
}

void brightenColorAttribute(AttributedString& text, std::string_view name, double atLeastBrightness,
                            double atLeastAlpha, double flipRGBIfBelow,
                            const std::optional<Color>& colorForUncolored, bool andForOtherText) {
    changeColors(text, name, colorForUncolored, andForOtherText,
                 [&](const Color& c, const AttributeValue& value) {
                     return shiftBrightness(c, value, true, atLeastBrightness, atLeastAlpha,
                                            flipRGBIfBelow);
                 });
}

void brightenColorAttribute(AttributedString& text, std::string_view name, double atLeastBrightness,
                            double atLeastAlpha, const std::optional<Color>& colorForUncolored) {
    // A flip threshold of -1 lies below any non-negative component, so no colour is inverted, and
    // coloured runs keep their own colour.
    brightenColorAttribute(text, name, atLeastBrightness, atLeastAlpha, -1.0, colorForUncolored,
                           false);
}

void darkenColorAttribute(AttributedString& text, std::string_view name, double atMostBrightness,
                          double atLeastAlpha, double flipRGBIfAbove,
                          const std::optional<Color>& colorForUncolored, bool andForOtherText) {
    changeColors(text, name, colorForUncolored, andForOtherText,
                 [&](const Color& c, const AttributeValue& value) {
                     return shiftBrightness(c, value, false, atMostBrightness, atLeastAlpha,
                                            flipRGBIfAbove);
                 });
}

void darkenColorAttribute(AttributedString& text, std::string_view name, double atMostBrightness,
                          double atMostAlpha, const std::optional<Color>& colorForUncolored) {
    // This form never inverts and caps alpha instead of raising it. Brightness 0.9 and alpha 1
    // with bounds 0.6 and 0.5 become 0.6 and 0.5.
    changeColors(text, name, colorForUncolored, false,
                 [&](const Color& c, const AttributeValue& value) -> AttributeValue {
                     const auto hsb = c.hsb();
                     // A colour already within both bounds keeps its original value, so nothing is
                     // saved for it.
                     if (hsb.brightness <= atMostBrightness && c.alpha() <= atMostAlpha)
                         return value;
                     return Color::fromHSB(hsb.hue, hsb.saturation,
                                           std::min(hsb.brightness, atMostBrightness),
                                           std::min(c.alpha(), atMostAlpha));
                 });
}

} // namespace OV
