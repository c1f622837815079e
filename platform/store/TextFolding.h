#pragma once

#include <string>
#include <string_view>

namespace platform::store {

// The text form in which `contains` compares strings, so that the SQL function the store
// registers and the in-memory evaluator fold in exactly the same way: with
// `caseInsensitive`, Unicode case folding; with `diacriticInsensitive`, canonical
// decomposition with the combining marks removed ("Crème" contains "creme" under both).
// Invalid UTF-8 sequences become U+FFFD first, in both places.
std::string foldText(std::string_view text, bool caseInsensitive, bool diacriticInsensitive);

} // namespace platform::store
