/*
 * Converts a CloudError into the platform's generic ErrorInfo, keeping its domain, numeric code
 * and description.
 */
#include "platform/cloud/CloudError.h"

namespace platform::cloud {

ErrorInfo CloudError::errorInfo() const {
    // The enum's number passes unchanged, and the last member stays empty, so serverRecord is not
    // carried over.
    return ErrorInfo{domain, static_cast<std::int64_t>(code), description, {}};
}

} // namespace platform::cloud
