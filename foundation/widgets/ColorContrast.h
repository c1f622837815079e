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

// The contrast ratio body text needs on its ground (WCAG's 4.5:1).
inline constexpr double legibleTextContrast = 4.5;

// `color` when it reads as text on `ground` (a ratio of legibleTextContrast or more); else the
// same hue made lighter (on a dark ground) or darker (on a light one), just enough to read
// (with a tenth to spare); black or white when no shade of it does. Alpha is kept.
//
//     legibleTextColorOn(QColor(0x33, 0x33, 0x33), Qt::red);   // a light red
QColor legibleTextColorOn(const QColor& ground, const QColor& color);
