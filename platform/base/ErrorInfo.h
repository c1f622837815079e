#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The failure report of an operation that answers through an out-parameter instead of
// throwing: what went wrong (`description`), where the code comes from (`domain`), and
// what the user can do about it (`recoverySuggestion`, often empty).
//
// Functions take it as `ErrorInfo* error` and fill it only when they fail; a null pointer
// means the caller does not want the details.
struct ErrorInfo {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::string recoverySuggestion;

    // "description (domain code)" — the form used in log lines.
    std::string logText() const;

    // Fills *out when out is not null; a convenience for the failing function.
    static void set(ErrorInfo* out, std::string domain, std::int64_t code, std::string description,
                    std::string recoverySuggestion = {});
};

} // namespace platform
