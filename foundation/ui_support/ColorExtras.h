#pragma once

#include "platform/base/Color.h"

#include <optional>
#include <string_view>

namespace OV {

// Colour helpers: reading a colour from text (the queue shows the colour of a clipping
// whose text names one) and brightening a colour.

// The colour a text names, or nullopt. Keywords are matched without regard to case, and
// white space and line breaks may stand between the parts:
//
//   rgb(255, 0, 0)   rgba(255, 0, 0, 0.5)   rgb(100%, 0%, 0%)
//   hsl(0, 1, 0.5)   hsla(360, 100%, 50%, 1)
//   hsv(0, 1, 1)     hsva(0, 1, 1, 50%)
//   #f00   #ff0000   ff0000   #ff000080   ff000080
//
// Red, green and blue are 0–255 (or percentages); hue is 0–360 (or a percentage of the
// turn); saturation, lightness, brightness and alpha are 0–1 (or percentages). Three hex
// digits need the "#". The whole text must be used up.
//
// The forms are tried in the order above, each starting where the previous attempt
// stopped: text that a failed form took (its keyword, "(", the numbers it read) is not
// read again. So "rgb(1,2)" fails as a whole, while "rgb(ff0000" reads as hex ff0000.
std::optional<platform::Color> colorFromString(std::string_view text);

// The colour with its HSB brightness multiplied by `factor` (the result clamped to 0..1);
// hue, saturation and alpha are kept.
platform::Color colorBrightenedByFactor(const platform::Color& color, double factor);

} // namespace OV
