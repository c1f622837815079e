/*
 * Formats an ErrorInfo for log lines and fills one through an optional pointer.
 */
#include "platform/base/ErrorInfo.h"

namespace platform {

std::string ErrorInfo::logText() const {
    return description + " (" + domain + " " + std::to_string(code) + ")";
}

void ErrorInfo::set(ErrorInfo* out, std::string domain, std::int64_t code, std::string description,
                    std::string recoverySuggestion) {
    // A null out means the caller wants no details, so the arguments are dropped.
    if (!out) return;
    out->domain = std::move(domain);
    out->code = code;
    out->description = std::move(description);
    out->recoverySuggestion = std::move(recoverySuggestion);
}

} // namespace platform
