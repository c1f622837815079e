// Feeds arbitrary bytes to the HTML reader. Whatever it accepts must go on through the
// rich-text path: written as HTML again it reads back, and case changes work on it.

#include "platform/text/CaseMapping.h"
#include "platform/text/HTMLFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto text = platform::readHTML(platform::Data(bytes, size));
    if (!text) return 0;
    if (!platform::readHTML(platform::writeHTML(*text))) std::abort();
    platform::capitalized(*text, "tr");
    return 0;
}
