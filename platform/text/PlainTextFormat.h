#pragma once

#include "platform/base/Data.h"
#include "platform/text/AttributedString.h"

namespace platform {

// Plain text as text/plain and .txt files carry it, as an attributed string without
// attributes, so that it goes wherever rich text goes.
//
// Reading takes UTF-8, or UTF-16 when a byte-order mark says so (the mark is dropped);
// ill-formed bytes become U+FFFD. Line endings of every system ("\r\n", "\r") become
// "\n". Writing gives the text as UTF-8 without a byte-order mark.
//
//     AttributedString text = platform::readPlainText(data);
AttributedString readPlainText(const Data& data);
Data writePlainText(const AttributedString& text);

} // namespace platform
