/*
 * Reading tries a decode by byte-order mark first, falls back to UTF-8, then normalizes line
 * breaks; writing hands the string to Data::fromString.
 */
#include "platform/text/PlainTextFormat.h"

#include "platform/text/Utf16.h"

#include <utility>

namespace platform {

AttributedString readPlainText(const Data& data) {
    auto text = decodeByByteOrderMark(data.view());
    // Without a recognized mark the first decode yields nothing, so the bytes are read as UTF-8.
    if (!text) text = utf8ToUtf16(data.view());
    return AttributedString::fromUtf16(normalizedLineBreaks(std::move(*text)));
}

Data writePlainText(const AttributedString& text) {
    return Data::fromString(text.string());
}

} // namespace platform
