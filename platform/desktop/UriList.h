#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The URIs of a "text/uri-list" as programs write it: one URI a line, lines beginning with "#"
// comments (RFC 2483), and besides the CRLF that ends a line there, a bare LF or a NUL (file
// managers end the last line with a NUL, or a whole list with NULs). Blanks around a URI and
// empty lines are no URIs. `count` is how many there are in all, of which at most `limit` are
// kept.
std::vector<std::string> urisOfList(std::string_view list, std::size_t limit, std::size_t& count);

// The URIs of an "x-special/gnome-copied-files" list (file managers): "copy" or "cut" on its
// first line, then the files' URIs as in a URI list. Nothing when it begins with neither.
std::optional<std::vector<std::string>> urisOfCopiedFiles(std::string_view list, std::size_t limit,
                                                          std::size_t& count);

} // namespace platform
