#pragma once

#include <QColor>

// How well one colour reads on another: the contrast ratio of their relative luminances
// (1 for equal colours, 21 for black on white), from the sRGB values, alpha ignored. 3 is
// the least for large or bold marks, 4.5 for body text.
//
//     if (contrastRatio(ink, panel) < 3) ink = readableInkOn(panel, ink);
double contrastRatio(const QColor& a, const QColor& b);

// `preferred` when it reads on `ground` (a ratio of 3 or more), else black or white,
// whichever reads better there.
QColor readableInkOn(const QColor& ground, const QColor& preferred);
