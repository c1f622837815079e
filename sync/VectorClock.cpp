/*
 * Implements parsing of the clock's text form and the free functions that compare, merge and print
 * clocks. Every function treats a missing site as count 0 through count(). fromString splits on
 * single blanks into alternating site ID and count tokens and checks each count with
 * countFromString. Printing walks the map in key order, so fromString reads the output of
 * description back to the same entries.
 */
#include "sync/VectorClock.h"

#include "foundation/runtime/Error.h"

#include <charconv>

namespace OV {

std::uint64_t VectorClock::count(const std::string& siteID) const {
    const auto found = components_.find(siteID);
    return found == components_.end() ? 0 : found->second;
}

std::uint64_t VectorClock::countFromString(std::string_view token, const std::string& context) {
    std::uint64_t value = 0;
    const char* end = token.data() + token.size();
    // from_chars alone would take "12abc" as 12 and "-1" is no concern of it; only a whole
    // run of digits is a count.
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    // Traces: "" fails the empty check; "12abc" stops at 'a', so stop != end; "-1" and " 5" give
    // invalid_argument, because from_chars for unsigned types accepts neither a sign nor a leading
    // blank.
    if (token.empty() || error == std::errc::invalid_argument || stop != end) {
        throw Error(context + ": '" + std::string(token) + "' is not a count", 0);
    }
    // "18446744073709551616" overflows 64 bits and gives result_out_of_range.
    // "9223372036854775808" fits in uint64_t but is above maxCount.
    if (error == std::errc::result_out_of_range || value > VectorClock::maxCount) {
        throw Error(context + ": count " + std::string(token) +
                        " is too large (counts must stay below 2^63)",
                    0);
    }
    return value;
}

std::unique_ptr<VectorClock> VectorClock::fromString(std::string_view text) {
    auto clock = std::make_unique<VectorClock>();
    std::size_t position = 0;
    // A token can be read while text is left; it runs to the next blank or to the end.
    const auto nextToken = [&](std::string_view& token) {
        if (position >= text.size()) return false;
        // find returns npos when no blank is left, and min clamps that to the end. Two blanks in a
        // row yield an empty token, so "A  3" reads an empty count and throws.
        const std::size_t blank = std::min(text.find(' ', position), text.size());
        token = text.substr(position, blank - position);
        position = blank + 1;
        return true;
    };
    std::string_view siteID;
    std::string_view countToken;
    // Tokens are taken in pairs: in "A 3 B", the lone "B" is read as a site ID, the count read
    // fails, and the loop ends.
    while (nextToken(siteID) && nextToken(countToken)) {
        clock->components_[std::string(siteID)] =
            countFromString(countToken, "Invalid vector clock text '" + std::string(text) + "'");
    }
    return clock;
}

bool happenedBefore(const VectorClock& a, const VectorClock& b) {
    bool someLess = false;
    for (const auto& [site, count] : a.components()) {
        const std::uint64_t other = b.count(site);
        // A single larger count in a rules out "before". For example, {A:2} against {A:1, B:5} is
        // false.
        if (count > other) return false;
        if (count < other) someLess = true;
    }
    if (someLess) return true;
    for (const auto& [site, count] : b.components()) {
        // This pass matters only when the first pass found no smaller count. It catches sites that
        // b has and a lacks: {A:1} before {A:1, B:2} is true. Equal clocks fall through to false.
        if (count != 0 && !a.components().contains(site)) return true;
    }
    return false;
}

// Two passes, so that a site present in only one clock is compared with 0. {A:0} is therefore
// equal to {}.
bool isEqual(const VectorClock& a, const VectorClock& b) {
    for (const auto& [site, count] : a.components()) {
        if (b.count(site) != count) return false;
    }
    for (const auto& [site, count] : b.components()) {
        if (a.count(site) != count) return false;
    }
    return true;
}

void merge(VectorClock& a, const VectorClock& b) {
    for (const auto& [site, count] : b.components()) {
        // Entries are never lowered. A zero count in b is never copied, since it can't exceed
        // a.count.
        if (count > a.count(site)) a.components()[site] = count;
    }
}

bool advance(VectorClock& a, const std::string& siteID, std::uint64_t count) {
    // operator[] inserts the entry with 0 before the comparison, so advance(a, "B", 0) leaves B:0
    // in a and returns false.
    std::uint64_t& current = a.components()[siteID];
    if (current >= count) return false;
    current = count;
    return true;
}

std::string description(const VectorClock& clock) {
    std::string text;
    bool first = true;
    for (const auto& [site, count] : clock.components()) {
        if (!first) text += ' ';
        first = false;
        text += site;
        text += ' ';
        // to_string writes plain decimal digits, which countFromString accepts.
        text += std::to_string(count);
    }
    return text;
}

std::string debugDescription(const VectorClock& clock) {
    std::string text = "[";
    bool first = true;
    for (const auto& [site, count] : clock.components()) {
        if (!first) text += ',';
        first = false;
        text += site;
        text += ':';
        text += std::to_string(count);
    }
    return text + "]";
}

} // namespace OV
