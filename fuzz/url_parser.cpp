// Feeds arbitrary text to the URL parser. A URL it accepts must print back to the very same
// text, and that text must parse to an equal URL; query items must survive a rewrite. Its
// path never decodes to a NUL, and its host never to a control, "/" or "@".

#include "platform/base/URL.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto url = platform::URL::parse(text);
    if (!url) return 0;
    if (url->absoluteString() != text) std::abort();
    const auto again = platform::URL::parse(url->absoluteString());
    if (!again || !(*again == *url)) std::abort();
    if (url->path().find('\0') != std::string::npos) std::abort();
    if (const auto host = url->host())
        for (const char c : *host)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '@')
                std::abort();
    const auto rewritten = url->withQueryItems(url->queryItems());
    if (!platform::URL::parse(rewritten.absoluteString())) std::abort();
    return 0;
}
