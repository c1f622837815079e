#pragma once

#include "platform/cloud/CloudError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::cloud {

// The operator's side of an embedded database file: what a server's administrator would set.
// The file is created when missing.

// Sets the quota of the file's one user, in bytes (nullopt: none). Records already stored
// stay; saves that would grow the storage past it fail with quotaExceeded.
CloudStatus setEmbeddedQuota(const std::string& path, std::optional<std::int64_t> bytes);

} // namespace platform::cloud
