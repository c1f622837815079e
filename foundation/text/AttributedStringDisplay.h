// Not used by the program yet: the clipping preview, which shows rich text in the look of its list.
#pragma once

#include "platform/base/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace OV {

// Display transforms of rich text: the previews show a clipping in the look of the list it
// sits in (fonts kept between two sizes or one font for all, colours brightened for a dark
// background or darkened for a light one, no background colours or paragraph indents), and
// can put the original look back later.
//
// Every change is made through changeAttribute(), which keeps the value it replaces in a
// second attribute of the same characters, named savedAttribute(name) ("Saved" + name).
// Where the text had no value, the saved value is the text attributeDoesNotExist. A
// character's saved value is written only once, so after several transforms it still holds
// the value from before the first; restoreOriginalAttribute() puts it back.
//
//     OV::transformWithMinFontSize(preview, 10, 18, darkMode, std::nullopt, false);
//     ...
//     OV::restoreOriginalFontsAndColorsAndParagraphStyles(preview);
//
// The full transform keeps paragraph styles as they are when the user default
// "KeepOriginalParagraphStyles" is on (platform::UserDefaults::standard()).

inline constexpr std::string_view attributeDoesNotExist = "Does Not Exist";

// The name of the attribute that keeps the replaced values of `name`.
std::string savedAttribute(std::string_view name);

// Computes the new value of one run of an attribute: given its current value (null where
// the attribute is absent) and the run's range, returns the new value, or nullopt to
// remove the attribute.
using AttributeCode = std::function<std::optional<platform::AttributeValue>(
    const platform::AttributeValue* value, platform::TextRange run)>;

// Asks `code` for the new value of every run of the attribute within `range` and sets it;
// a run whose value comes back equal is left alone, and every changed character whose
// replaced value is not saved yet gets it saved.
void changeAttribute(platform::AttributedString& text, std::string_view name,
                     platform::TextRange range, const AttributeCode& code);

// Puts the saved values of one attribute back (removing it where it did not exist) and
// drops the saved values.
void restoreOriginalAttribute(platform::AttributedString& text, std::string_view name);

// Restores the colour attributes, the background colour, the font and the paragraph style.
void restoreOriginalFontsAndColorsAndParagraphStyles(platform::AttributedString& text);

// The full transform. Colours: with `brightened`, every colour attribute is brightened to
// brightness 0.8 and alpha 0.1 at least, near-black colours (every component up to 0.2)
// turning into their inverse; without it, darkened to brightness 0.65 at most and opaque,
// near-white colours (every component 0.85 up) inverted. Uncoloured text, and all text
// when `sameColorForAll`, gets `defaultColor` (no colour when that is nullopt). Background
// colours are removed; fonts are kept between the sizes, or all set to `orUseFont` when
// given; text blocks and indents are removed from paragraph styles.
void transformWithMinFontSize(platform::AttributedString& text, double minSize, double maxSize,
                              const std::optional<platform::Font>& orUseFont, bool brightened,
                              const std::optional<platform::Color>& defaultColor,
                              bool sameColorForAll);
void transformWithMinFontSize(platform::AttributedString& text, double minSize, double maxSize,
                              bool brightened, const std::optional<platform::Color>& defaultColor,
                              bool sameColorForAll);
// The full transform with one font for all.
void changeToFont(platform::AttributedString& text, const platform::Font& font, bool brightened,
                  const std::optional<platform::Color>& defaultColor, bool sameColorForAll);

// Every character gets the font.
void changeToFont(platform::AttributedString& text, const platform::Font& font);

// Fonts larger than `maxSize` get that size, fonts smaller than `minSize` that one. A font
// of size 0 (the desktop's default size, unknown here) and text without a font stay.
void capFontsBetweenMinSize(platform::AttributedString& text, double minSize, double maxSize);

// Colour rules of one colour attribute over the whole text. A value that is not a colour
// reads as transparent black.
//
// Brighten: uncoloured text, and every run when `andForOtherText`, gets `colorForUncolored`
// (nullopt removes the colour). A colour whose red, green and blue are all at most
// `flipRGBIfBelow` becomes its opaque inverse; one with at least `atLeastBrightness` and
// `atLeastAlpha` stays; any other keeps its hue and saturation and has its brightness and
// alpha raised to the bounds.
void brightenColorAttribute(platform::AttributedString& text, std::string_view name,
                            double atLeastBrightness, double atLeastAlpha, double flipRGBIfBelow,
                            const std::optional<platform::Color>& colorForUncolored,
                            bool andForOtherText);
// Brighten without inverting and without one colour for all.
void brightenColorAttribute(platform::AttributedString& text, std::string_view name,
                            double atLeastBrightness, double atLeastAlpha,
                            const std::optional<platform::Color>& colorForUncolored);

// Darken: as brighten with the comparisons turned round: colours whose components are all
// at least `flipRGBIfAbove` are inverted, brightness is lowered to `atMostBrightness`, and
// alpha is still raised to `atLeastAlpha`.
void darkenColorAttribute(platform::AttributedString& text, std::string_view name,
                          double atMostBrightness, double atLeastAlpha, double flipRGBIfAbove,
                          const std::optional<platform::Color>& colorForUncolored,
                          bool andForOtherText);
// Darken without inverting: brightness and alpha are both lowered to their bounds.
void darkenColorAttribute(platform::AttributedString& text, std::string_view name,
                          double atMostBrightness, double atMostAlpha,
                          const std::optional<platform::Color>& colorForUncolored);

} // namespace OV
