/*
 * Converts rectangles to and from the "{{x, y}, {w, h}}" text form.
 */
#include "pdfeditor/RectRawValue.h"

#include "platform/base/ASCII.h"

#include <QString>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

std::string rectRawValue(const QRectF& rect) {
    // 17 significant digits, so reading the text back gives the same double.
    const auto text = [](double value) { return QString::number(value, 'g', 17).toStdString(); };
    return "{{" + text(rect.x()) + ", " + text(rect.y()) + "}, {" + text(rect.width()) + ", " +
           text(rect.height()) + "}}";
}

QRectF rectFromRawValue(const std::string& rawValue) {
    std::array<double, 4> numbers{};
    std::size_t found = 0;
    const char* cursor = rawValue.c_str();
    while (*cursor && found < numbers.size()) {
        char* end = nullptr;
        const double value = std::strtod(cursor, &end);
        // A number must start with a digit, sign or point; this skips words such as inf or nan
        // that strtod would otherwise accept.
        if (end != cursor && (platform::isAsciiDigit(*cursor) || *cursor == '-' || *cursor == '+' ||
                              *cursor == '.')) {
            // An overflowing number such as 1e999 reads as infinity and is stored as 0.
            numbers[found++] = std::isfinite(value) ? value : 0;
            cursor = end;
        } else {
            ++cursor;
        }
    }
    // A text with fewer than four numbers, such as "{{5, 6}}", gives 0 for the rest: x 5, y 6,
    // width 0, height 0.
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}
