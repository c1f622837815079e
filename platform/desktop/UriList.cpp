#include "platform/desktop/UriList.h"

namespace platform {

std::vector<std::string> urisOfList(std::string_view list, std::size_t limit, std::size_t& count) {
    std::vector<std::string> uris;
    count = 0;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (++count <= limit) uris.emplace_back(line);
    }
    return uris;
}

} // namespace platform
