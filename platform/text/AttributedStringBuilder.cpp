#include "platform/text/AttributedStringBuilder.h"

namespace platform {

std::uint32_t AttributedStringBuilder::setOf(const TextAttributes& attributes) {
    const auto [entry, added] =
        setIndexes_.try_emplace(attributes.identity(), static_cast<std::uint32_t>(sets_.size()));
    if (added) sets_.push_back(attributes); // the copy keeps the identity in use
    return entry->second;
}

void AttributedStringBuilder::expectInput(std::size_t bytes) {
    if (bytes < (std::size_t(4) << 20)) return;
    text_.preferHugePages();
    runs_.preferHugePages();
}

void AttributedStringBuilder::append(std::u16string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!plain_) {
        // A run ends where the next begins: text with the last run's attributes extends it.
        const bool hasLastRun = runs_.size() > paragraphFirstRun_;
        if (!hasLastRun || sets_[runs_.back().set].identity() != attributes.identity())
            startRun(setOf(attributes));
    }
    text_.append(text.data(), text.size());
}

void AttributedStringBuilder::startRun(std::uint32_t set) {
    const bool hasLastRun = runs_.size() > paragraphFirstRun_;
    if (!hasLastRun || !equalSets(runs_.back().set, set)) addRun(set);
}

// Text that alternates between a few attribute sets compares the same two again and again:
// the answers are kept by the pair.
bool AttributedStringBuilder::equalSets(std::uint32_t a, std::uint32_t b) {
    if (a == b) return true;
    const std::uint64_t pair = std::uint64_t(a) << 32 | b;
    SetComparison& known = comparisons_[comparisonSlot(pair)];
    if (known.pair != pair) known = {pair, sets_[a] == sets_[b]};
    return known.equal;
}

// Runs repeat a few attribute sets, and each gets its styled form once per style.
std::uint32_t AttributedStringBuilder::withStyle(std::uint32_t set, const ParagraphStyle& style) {
    if (styledWith_ != style) {
        styled_.clear();
        styledWith_ = style;
    }
    for (const auto& [from, to] : styled_)
        if (from == set) return to;
    TextAttributes with = sets_[set];
    with.set(AttributeName::paragraphStyle, style);
    const std::uint32_t styled = setOf(with);
    if (styled_.size() == 16) styled_.erase(styled_.begin());
    styled_.emplace_back(set, styled);
    return styled;
}

void AttributedStringBuilder::endParagraph(const std::optional<ParagraphStyle>& style) {
    if (plain_ || text_.size() <= paragraphStart_) return;
    if (style)
        for (std::size_t i = paragraphFirstRun_; i < runs_.size(); ++i)
            runs_[i].set = withStyle(runs_[i].set, *style);
    // The paragraph's first run may go on the last run of the one before.
    if (paragraphFirstRun_ > 0 && paragraphFirstRun_ < runs_.size() &&
        sets_[runs_[paragraphFirstRun_ - 1].set] == sets_[runs_[paragraphFirstRun_].set])
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(paragraphFirstRun_));
    paragraphStart_ = text_.size();
    paragraphFirstRun_ = runs_.size();
}

void AttributedStringBuilder::dropAttributes() {
    plain_ = true;
    runs_ = {};
    sets_ = {};
    setIndexes_ = {};
    styled_ = {};
    comparisons_ = {};
}

AttributedString
AttributedStringBuilder::build(const std::optional<ParagraphStyle>& lastParagraphStyle) && {
    endParagraph(lastParagraphStyle);
    AttributedString result;
    result.text_ = std::move(text_);
    if (plain_) {
        if (!result.text_.empty()) result.runs_.push_back({0, result.addSet({})});
        return result;
    }
    result.runs_ = std::move(runs_);
    result.sets_ = std::move(sets_);
    return result;
}

} // namespace platform
