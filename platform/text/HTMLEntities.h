#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The character a named HTML character reference stands for: "eacute" gives U+00E9.
// Names are case-sensitive and given without "&" and ";". Knows the 253 entities of HTML 4
// (those every page and clipboard producer uses); nullopt for others.
std::optional<char32_t> htmlEntity(std::string_view name);

} // namespace platform
