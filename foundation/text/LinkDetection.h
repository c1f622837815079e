#pragma once

#include "platform/base/URL.h"
#include "platform/text/TextRange.h"

#include <string_view>
#include <vector>

namespace OV {

// Finds the web and mail addresses people write in plain text, so that text taken from
// anywhere can get clickable links. Three forms are recognised:
//
//   scheme://...     any scheme followed by "://" ("https://example.com/a?b", "ftp://host")
//   www.host...      taken as "http://www.host..."
//   name@host.tld    and "mailto:name@host.tld", taken as "mailto:name@host.tld"
//
// An address starts at the beginning of a word and runs to the next blank, control
// character or one of < > "; full stops, commas and other punctuation at its end, and
// closing brackets without an opening one inside it, are left to the sentence around it.
// Letters outside ASCII are percent-encoded in the URL. Bare host names ("example.com")
// are not taken: without a list of top-level domains they can't be told from file names.
//
//     for (const auto& link : OV::detectLinks(u"See www.example.com."))
//         // link.range is {4, 15}; link.url is http://www.example.com
struct DetectedLink {
    platform::TextRange range; // UTF-16 code units
    platform::URL url;
};

std::vector<DetectedLink> detectLinks(std::u16string_view text);

} // namespace OV
