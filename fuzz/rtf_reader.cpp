// Feeds arbitrary bytes to the RTF reader. Whatever it accepts must go on through the
// rich-text path: written as RTF again it reads back, and case changes work on it.

#include "platform/text/CaseMapping.h"
#include "platform/text/RichTextFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto text = platform::readRTF(platform::Data(bytes, size));
    if (!text) return 0;
    if (!platform::readRTF(platform::writeRTF(*text))) std::abort();
    platform::uppercased(*text);
    return 0;
}
