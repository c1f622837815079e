#pragma once

#include "platform/base/Data.h"

#include <string>
#include <string_view>

namespace platform {

// A file carried inside attributed text (a picture pasted into a document, a dropped file).
// The text holds it as the attribute `AttributeName::attachment` on one placeholder
// character, `TextAttachment::character` (U+FFFC, the object replacement character).
//
//     auto picture = AttributedString::withAttachment({"photo.png", pngData});
struct TextAttachment {
    static constexpr char16_t character = u'\uFFFC';

    std::string fileName;
    Data contents;

    // "image/png" or "image/jpeg" when the file name says it is such a picture, which
    // every rich-text format can embed; else "".
    std::string_view pictureType() const;

    bool operator==(const TextAttachment&) const = default;
};

} // namespace platform
