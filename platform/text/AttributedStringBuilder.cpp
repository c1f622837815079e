#include "platform/text/AttributedStringBuilder.h"

namespace platform {

void AttributedStringBuilder::append(std::u16string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (runs_.empty() || runs_.back().attributes != attributes)
        runs_.push_back({text_.size(), attributes});
    text_.append(text);
}

void AttributedStringBuilder::endParagraph(const std::optional<ParagraphStyle>& style) {
    const std::size_t start = paragraphs_.empty() ? 0 : paragraphs_.back().end;
    if (text_.size() > start) paragraphs_.push_back({text_.size(), style});
}

AttributedString
AttributedStringBuilder::build(const std::optional<ParagraphStyle>& lastParagraphStyle) && {
    endParagraph(lastParagraphStyle);
    AttributedString result;
    // Walk both lists at once; every piece between two consecutive boundaries of either
    // list has one set of attributes.
    std::size_t run = 0;
    std::size_t paragraph = 0;
    for (std::size_t position = 0; position < text_.size();) {
        while (run + 1 < runs_.size() && runs_[run + 1].position <= position)
            ++run;
        while (paragraphs_[paragraph].end <= position)
            ++paragraph;
        std::size_t end = paragraphs_[paragraph].end;
        if (run + 1 < runs_.size()) end = std::min(end, runs_[run + 1].position);
        TextAttributes attributes = runs_[run].attributes;
        if (const auto& style = paragraphs_[paragraph].style)
            attributes.set(AttributeName::paragraphStyle, *style);
        result.append(AttributedString::fromUtf16(text_.substr(position, end - position),
                                                  std::move(attributes)));
        position = end;
    }
    return result;
}

} // namespace platform
