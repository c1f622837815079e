#include "platform/text/AttributedStringBuilder.h"

namespace platform {

void AttributedStringBuilder::append(std::u16string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!plain_) {
        if (runs_.size() > paragraphFirstRun_ && runs_.back().attributes == attributes) {
            runs_.back().length += static_cast<std::uint32_t>(text.size());
        } else if (runs_.size() >= maxRuns_) {
            dropAttributes();
        } else {
            runs_.emplace_back(text_.size(), text.size(), attributes);
        }
    }
    text_.append(text);
}

// Runs repeat a few attribute sets, and their styled forms are shared as the sets were.
TextAttributes AttributedStringBuilder::withStyle(const TextAttributes& attributes,
                                                  const ParagraphStyle& style) {
    if (styledWith_ != style) {
        styled_.clear();
        styledWith_ = style;
    }
    for (const auto& [from, to] : styled_)
        if (from.sharesValuesWith(attributes)) return to;
    TextAttributes with = attributes;
    with.set(AttributeName::paragraphStyle, style);
    if (styled_.size() == 16) styled_.erase(styled_.begin());
    styled_.emplace_back(attributes, with);
    return with;
}

void AttributedStringBuilder::endParagraph(const std::optional<ParagraphStyle>& style) {
    if (plain_ || text_.size() <= paragraphStart_) return;
    if (style)
        for (std::size_t i = paragraphFirstRun_; i < runs_.size(); ++i)
            runs_[i].attributes = withStyle(runs_[i].attributes, *style);
    // The paragraph's first run may go on the last run of the one before.
    if (paragraphFirstRun_ > 0 && paragraphFirstRun_ < runs_.size()) {
        Run& previous = runs_[paragraphFirstRun_ - 1];
        if (previous.attributes == runs_[paragraphFirstRun_].attributes) {
            previous.length += runs_[paragraphFirstRun_].length;
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(paragraphFirstRun_));
        }
    }
    paragraphStart_ = text_.size();
    paragraphFirstRun_ = runs_.size();
}

void AttributedStringBuilder::dropAttributes() {
    plain_ = true;
    runs_ = {};
    styled_ = {};
}

AttributedString
AttributedStringBuilder::build(const std::optional<ParagraphStyle>& lastParagraphStyle) && {
    endParagraph(lastParagraphStyle);
    AttributedString result;
    result.text_ = std::move(text_);
    if (plain_) {
        if (!result.text_.empty())
            result.runs().emplace_back(0, result.text_.size(), TextAttributes());
        return result;
    }
    result.runList_ = AttributedString::RunList(std::move(runs_));
    return result;
}

} // namespace platform
