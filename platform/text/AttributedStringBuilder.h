#pragma once

#include "platform/text/AttributedString.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// Assembles an attributed string from the front to the back in time linear in its length:
// what the format readers need, as they meet text a few characters at a time and learn a
// paragraph's style only when the paragraph ends.
//
// Character attributes go with each append; the paragraph style is given once per
// paragraph, by endParagraph() after the paragraph's text (its line break included) and
// by build() for the last one. A paragraph without a style gets no paragraph-style
// attribute.
//
//     AttributedStringBuilder builder;
//     builder.append(u"Title\n", bold);
//     builder.endParagraph(centered);
//     builder.append(u"body", plain);
//     AttributedString text = std::move(builder).build(std::nullopt);
class AttributedStringBuilder {
public:
    void append(std::u16string_view text, const TextAttributes& attributes);
    void endParagraph(const std::optional<ParagraphStyle>& style);

    std::size_t length() const { return text_.size(); }
    // The last unit appended, or 0 when nothing was.
    char16_t lastCharacter() const { return text_.empty() ? u'\0' : text_.back(); }

    AttributedString build(const std::optional<ParagraphStyle>& lastParagraphStyle) &&;

private:
    struct Start {
        std::size_t position;
        TextAttributes attributes;
    };
    struct Paragraph {
        std::size_t end;
        std::optional<ParagraphStyle> style;
    };

    std::u16string text_;
    std::vector<Start> runs_;
    std::vector<Paragraph> paragraphs_;
};

} // namespace platform
