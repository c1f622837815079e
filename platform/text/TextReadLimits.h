#pragma once

#include <cstddef>

namespace platform {

// What one read of rich text (RTF, HTML) may take. The clipboard hands the readers whatever
// another program put there, so the attributes they keep are bounded: data larger than
// `maxRichBytes`, or text with more than `maxRuns` differently formatted pieces, is read
// as its plain text, with a line in the system log. The text itself is always kept.
//
//     platform::readRTF(data, &error, {.maxRuns = 10'000});
struct TextReadLimits {
    std::size_t maxRichBytes = std::size_t(256) << 20;
    std::size_t maxRuns = 4'000'000;
};

} // namespace platform
