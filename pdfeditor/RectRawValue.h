#pragma once

#include <QRectF>
#include <string>

// Rectangles as text, for settings and scene storage: "{{x, y}, {w, h}}".
std::string rectRawValue(const QRectF& rect);
// Reads the numbers of such a text in order; missing or unreadable ones are 0, so every
// text gives a rectangle.
QRectF rectFromRawValue(const std::string& rawValue);
