#include "platform/text/AttributedStringBuilder.h"

namespace platform {

void AttributedStringBuilder::append(std::u16string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!plain_ && (runs_.empty() || runs_.back().attributes != attributes)) {
        if (atLimit())
            dropAttributes();
        else
            runs_.push_back({text_.size(), attributes});
    }
    text_.append(text);
}

void AttributedStringBuilder::endParagraph(const std::optional<ParagraphStyle>& style) {
    if (plain_) return;
    const std::size_t start = paragraphs_.empty() ? 0 : paragraphs_.back().end;
    if (text_.size() <= start) return;
    std::uint32_t index = noStyle;
    if (style) {
        if (styles_.empty() || styles_.back() != *style) styles_.push_back(*style);
        index = static_cast<std::uint32_t>(styles_.size() - 1);
    }
    // Unstyled paragraphs in a row need no boundary between them.
    if (index == noStyle && !paragraphs_.empty() && paragraphs_.back().style == noStyle) {
        paragraphs_.back().end = text_.size();
        return;
    }
    if (atLimit()) return dropAttributes();
    paragraphs_.push_back({text_.size(), index});
}

void AttributedStringBuilder::dropAttributes() {
    plain_ = true;
    runs_ = {};
    paragraphs_ = {};
    styles_ = {};
}

AttributedString
AttributedStringBuilder::build(const std::optional<ParagraphStyle>& lastParagraphStyle) && {
    endParagraph(lastParagraphStyle);
    if (plain_) return AttributedString::fromUtf16(std::move(text_));
    AttributedString result;
    result.runs_.reserve(runs_.size() + paragraphs_.size());
    // The attribute sets with the current paragraph style added, by the set they came from:
    // runs repeat a few sets, and their styled forms are shared as the sets were.
    std::vector<std::pair<TextAttributes, TextAttributes>> styled;
    std::uint32_t styledWith = noStyle;
    const auto withStyle = [&](const TextAttributes& attributes, std::uint32_t style) {
        if (style == noStyle) return attributes;
        if (style != styledWith) styled.clear(), styledWith = style;
        for (const auto& [from, to] : styled)
            if (from.sharesValuesWith(attributes)) return to;
        TextAttributes with = attributes;
        with.set(AttributeName::paragraphStyle, styles_[style]);
        if (styled.size() == 16) styled.erase(styled.begin());
        styled.emplace_back(attributes, with);
        return with;
    };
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
        TextAttributes attributes = withStyle(runs_[run].attributes, paragraphs_[paragraph].style);
        if (!result.runs_.empty() && result.runs_.back().attributes == attributes)
            result.runs_.back().length += end - position;
        else
            result.runs_.push_back({position, end - position, std::move(attributes)});
        position = end;
    }
    result.text_ = std::move(text_);
    return result;
}

} // namespace platform
