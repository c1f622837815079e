// Feeds arbitrary bytes to the HTML reader. Whatever it accepts must go on through the
// rich-text path: written as HTML again it reads back, and case changes work on it. The
// same bytes go to the page-head reader of link previews, which must take any page.

#include "platform/text/CaseMapping.h"
#include "platform/text/HTMLFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const platform::Data data(bytes, size);
    const platform::HTMLHead head = platform::readHTMLHead(data);
    head.meta("og:image");
    head.linkWithRel("icon");
    const auto text = platform::readHTML(data);
    if (!text) return 0;
    if (!platform::readHTML(platform::writeHTML(*text))) std::abort();
    platform::capitalized(*text, "tr");
    return 0;
}
