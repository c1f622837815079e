#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/CharacterSet.h"

#include <array>
#include <string_view>

namespace OV {

// Small questions and copies of attributed text that the model, the capture code and the
// previews share. Each function works on the text it is given and may run on any thread.
//
//     auto trimmed = OV::attributedStringByTrimmingCharactersInSet(
//         clipping, platform::CharacterSet::whitespaceAndNewlines());
//     if (OV::hasAttachment(trimmed)) ...

// The range over the whole text.
platform::TextRange fullRange(const platform::AttributedString& text);

// The attributes that colour text, in the order the colour transforms go through them:
// foreground, strikethrough, stroke and underline colour.
const std::array<std::string_view, 4>& allForegroundColorAttributes();

// Whether any character carries an attachment.
bool hasAttachment(const platform::AttributedString& text);

// A copy without the characters of `set`; the characters left keep their attributes.
platform::AttributedString
attributedStringWithoutCharactersInSet(const platform::AttributedString& text,
                                       const platform::CharacterSet& set);

// A copy without the characters of `set` at its start and at its end.
platform::AttributedString
attributedStringByTrimmingCharactersInSet(const platform::AttributedString& text,
                                          const platform::CharacterSet& set);

} // namespace OV
