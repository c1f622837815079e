#include "platform/text/AttributedStringBuilder.h"

#include <algorithm>
#include <limits>

namespace platform {

std::uint32_t AttributedStringBuilder::setOf(const TextAttributes& attributes) {
    const auto [entry, added] =
        setIndexes_.try_emplace(attributes.identity(), static_cast<std::uint32_t>(sets_.size()));
    if (added) sets_.push_back(attributes); // the copy keeps the identity in use
    return entry->second;
}

void AttributedStringBuilder::expectInput(std::size_t bytes) {
    expectedInput_ = bytes;
    if (bytes >= (std::size_t(4) << 20)) {
        text_.preferHugePages();
        runs_.preferHugePages();
        nextPlan_ = std::numeric_limits<std::size_t>::max();
        return;
    }
    // Below this not even one huge page fits the memory a read may take. The first plan comes
    // early, while the arrays are still small enough for the heap.
    nextPlan_ = bytes >= pages::hugePage / 2 ? bytes / 16 : std::numeric_limits<std::size_t>::max();
}

namespace {

// An array moved where the plan for its pages changed, with room for a quarter more than
// expected; one that stays in small pages keeps them however large it grows.
template <class T> void place(PageArray<T>& array, bool huge, std::size_t expected) {
    if (array.isShared() || (huge != array.prefersHugePages() && !array.empty()))
        array.remapFor(expected / 4 * 5, huge);
    else if (!huge)
        array.keepSmallPages();
}

} // namespace

// On a virtual machine the first touch of a small page costs over ten microseconds even when
// it was backed ahead (the host maps it only then): a quarter of the parsing of what fills it.
// A huge page costs about as much as ten small ones, so an array that will fill a large part
// of one takes it. Its slack (the unfilled rest of the huge page) is resident all the same,
// so an array goes there only when its share of the page is large (3/8 or more: it never holds
// less than 3/5 of its slack) and the text and runs, with that slack, are expected to hold no
// more than 9/4 of the input; the other array goes in that slack when it fits. What an array
// is expected to hold is what it holds scaled by the share of the input read. The plan is
// made again at an eighth, a quarter and half the input: an array whose expectation fell
// moves back to small pages before its slack adds up.
void AttributedStringBuilder::planPages(std::size_t bytesRead) {
    nextPlan_ =
        bytesRead >= expectedInput_ / 2 ? std::numeric_limits<std::size_t>::max() : bytesRead * 2;
    const double scale = double(expectedInput_) / double(std::max<std::size_t>(bytesRead, 1));
    const auto expected = [&](std::size_t count, std::size_t unit) {
        return std::size_t(double(count) * scale) * unit;
    };
    const std::size_t textBytes = expected(text_.size(), sizeof(char16_t));
    const std::size_t runBytes = expected(runs_.size(), sizeof(Run));
    // With a quarter more than expected, so that an array expected just short of a huge page
    // isn't one that fills it and takes another.
    const auto inHugePages = [](std::size_t bytes) {
        return (bytes / 4 * 5 + pages::hugePage - 1) / pages::hugePage * pages::hugePage;
    };
    const std::size_t budget = expectedInput_ / 4 * 9;
    const auto worthIt = [](std::size_t bytes) { return bytes >= pages::hugePage / 8 * 3; };
    // The larger array first: it saves more faults.
    const bool runsFirst = runBytes >= textBytes;
    const std::size_t first = runsFirst ? runBytes : textBytes;
    const std::size_t second = runsFirst ? textBytes : runBytes;
    if (worthIt(first) && inHugePages(first + second) == pages::hugePage &&
        pages::hugePage <= budget) {
        // The smaller one in the slack of the larger one's huge page, for no more memory.
        if (!runs_.isShared() || !text_.isShared())
            runs_.mapWith(runBytes / sizeof(Run) / 4 * 5, text_,
                          textBytes / sizeof(char16_t) / 4 * 5);
        return;
    }
    const bool firstHuge = worthIt(first) && inHugePages(first) + second <= budget;
    const bool secondHuge =
        worthIt(second) && inHugePages(second) + (firstHuge ? inHugePages(first) : first) <= budget;
    const bool textHuge = runsFirst ? secondHuge : firstHuge;
    const bool runsHuge = runsFirst ? firstHuge : secondHuge;
    place(text_, textHuge, textBytes / sizeof(char16_t));
    place(runs_, runsHuge, runBytes / sizeof(Run));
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
