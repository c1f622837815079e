#pragma once

#include <algorithm>
#include <cstddef>

namespace platform {

// A span of an attributed or plain text, counted in UTF-16 code units: `location` is the
// first unit, `length` the number of units. Text operations that take a range cut one that
// reaches past the end of the text at the end, so a range never reads outside the text.
//
//     TextRange word{4, 5};          // units 4..8
//     if (word.contains(6)) ...
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool contains(std::size_t index) const { return index >= location && index < end(); }

    // The part of this range that lies within 0..textLength.
    TextRange clampedTo(std::size_t textLength) const {
        const std::size_t start = std::min(location, textLength);
        return {start, std::min(length, textLength - start)};
    }

    bool operator==(const TextRange&) const = default;
};

} // namespace platform
