#pragma once

#include <cstdint>

namespace platform {

// Domain and codes of the ErrorInfo the RTF and HTML readers report.
namespace TextFormatError {
inline constexpr const char* domain = "TextFormat";
// The data does not begin the way the format begins ("{\rtf" for RTF).
inline constexpr std::int64_t notThisFormat = 1;
// Groups or elements nest deeper than any real document does.
inline constexpr std::int64_t nestedTooDeeply = 3;
} // namespace TextFormatError

} // namespace platform
