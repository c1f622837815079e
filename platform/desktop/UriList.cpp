/*
 * Splits URI lists into trimmed lines; urisOfCopiedFiles checks and drops the action line, then
 * hands the rest to urisOfList, which counts every URI but keeps only the first limit.
 */
#include "platform/desktop/UriList.h"

namespace platform {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::vector<std::string> urisOfList(std::string_view list, std::size_t limit, std::size_t& count) {
    std::vector<std::string> uris;
    count = 0;
    while (!list.empty()) {
        // The explicit length 2 puts both LF and NUL in the set; a plain literal would end at the
        // NUL.
        const std::size_t end = list.find_first_of(std::string_view("\n\0", 2));
        const std::string_view line = trimmed(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        // count keeps rising past limit: five URIs with limit 2 give count 5 and two kept.
        if (++count <= limit) uris.emplace_back(line);
    }
    return uris;
}

std::optional<std::vector<std::string>> urisOfCopiedFiles(std::string_view list, std::size_t limit,
                                                          std::size_t& count) {
    // Reset first, so a list without a copy or cut line still reports count 0.
    count = 0;
    const std::size_t end = list.find('\n');
    const std::string_view action = trimmed(list.substr(0, end));
    // The action line ends only at LF; trimming drops a CR, so "cut\r\n" still matches.
    if (action != "copy" && action != "cut") return std::nullopt;
    return urisOfList(end == std::string_view::npos ? std::string_view() : list.substr(end + 1),
                      limit, count);
}

} // namespace platform
