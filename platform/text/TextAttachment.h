#pragma once

#include "platform/base/Data.h"

#include <string>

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

    bool operator==(const TextAttachment&) const = default;
};

} // namespace platform
