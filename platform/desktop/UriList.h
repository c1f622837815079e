#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The URIs of a "text/uri-list": one per line, without comments; `count` is how many there
// are in all, of which at most `limit` are kept.
std::vector<std::string> urisOfList(std::string_view list, std::size_t limit, std::size_t& count);

} // namespace platform
