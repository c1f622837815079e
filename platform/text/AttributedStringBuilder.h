#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/PageArray.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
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
// A run costs one word: each distinct attribute set the caller hands in (as shared copies of
// one TextAttributes) is kept once and the runs refer to it. Past `maxRuns` runs the builder drops
// every attribute and goes on with the plain text, so no input can make it hold more than the text
// and that many runs; `isPlain()` then tells the caller.
//
//     AttributedStringBuilder builder;
//     builder.append(u"Title\n", bold);
//     builder.endParagraph(centered);
//     builder.append(u"body", plain);
//     AttributedString text = std::move(builder).build(std::nullopt);
class AttributedStringBuilder {
public:
    explicit AttributedStringBuilder(std::size_t maxRuns = std::numeric_limits<std::size_t>::max())
        : maxRuns_(maxRuns) {}

    // The size of the document being read, when known: from 4 MB on the text and runs go to
    // huge pages from their first page on (PageArray.h), as their slack of at most 2 MB each is
    // then small beside the input. Smaller documents keep small pages until they hold 2 MB,
    // unless what was read so far (inputRead()) shows that one of the two will fill much of a
    // huge page while both, with its slack, stay within twice and a quarter the input.
    void expectInput(std::size_t bytes);
    // How many bytes of the expected input the reader has consumed; cheap enough for every
    // step of a reader. At a sixteenth, an eighth, a quarter and half of the input the builder
    // sizes its arrays from what they hold by then.
    void inputRead(std::size_t bytes) {
        if (bytes >= nextPlan_) planPages(bytes);
    }

    void append(std::u16string_view text, const TextAttributes& attributes);
    // The same with the attributes by their index, from setIndex(): for a reader that meets a
    // few attribute sets again and again and keeps the index beside each, so that an append
    // looks nothing up. An index stays good as long as the builder.
    void append(std::u16string_view text, std::uint32_t set) {
        if (text.empty()) return;
        if (!plain_ && (runs_.size() <= paragraphFirstRun_ || runs_.back().set != set)) {
            // Answered here when the two sets were compared before, as they mostly were.
            const SetComparison* known = runs_.size() > paragraphFirstRun_
                                             ? knownComparison(runs_.back().set, set)
                                             : nullptr;
            if (!known)
                startRun(set);
            else if (!known->equal)
                addRun(set);
        }
        if (text.size() == 1)
            text_.push_back(text[0]); // text that changes its format at every character
        else
            text_.append(text.data(), text.size());
    }
    std::uint32_t setIndex(const TextAttributes& attributes) {
        return plain_ ? 0 : setOf(attributes);
    }
    void endParagraph(const std::optional<ParagraphStyle>& style);

    std::size_t length() const { return text_.size(); }
    // The last unit appended, or 0 when nothing was.
    char16_t lastCharacter() const { return text_.empty() ? u'\0' : text_.back(); }

    // Whether the attributes were dropped: the run limit was reached, or dropAttributes()
    // was called.
    bool isPlain() const { return plain_; }
    void dropAttributes();

    AttributedString build(const std::optional<ParagraphStyle>& lastParagraphStyle) &&;

private:
    using Run = AttributedString::Run;

    std::uint32_t setOf(const TextAttributes& attributes);
    // Text with the attributes of `set` follows text with others.
    void startRun(std::uint32_t set);
    // A run of `set` from the end of the text on; past the run limit, the attributes go.
    void addRun(std::uint32_t set) {
        if (runs_.size() >= maxRuns_)
            dropAttributes();
        else
            runs_.push_back({static_cast<std::uint32_t>(text_.size()), set});
    }
    bool equalSets(std::uint32_t a, std::uint32_t b);
    void planPages(std::size_t bytesRead);
    std::uint32_t withStyle(std::uint32_t set, const ParagraphStyle& style);

    std::size_t maxRuns_;
    bool plain_ = false;
    std::size_t expectedInput_ = 0;
    std::size_t nextPlan_ = std::numeric_limits<std::size_t>::max(); // input read, for planPages()
    PageArray<char16_t> text_;
    // Runs in their final form, in the container the text keeps (build() hands them over);
    // those of the open paragraph still lack its style.
    AttributedString::RunVector runs_;
    std::vector<TextAttributes> sets_;
    // Indexes in sets_ by the values a set shares (TextAttributes::identity()).
    std::unordered_map<const void*, std::uint32_t> setIndexes_;
    // Whether two sets (by index) hold equal values, by the pair; the pair is never a's and b's
    // both 0xFFFFFFFF, so the empty entries answer nothing.
    struct SetComparison {
        std::uint64_t pair = ~std::uint64_t(0);
        bool equal = false;
    };
    std::array<SetComparison, 64> comparisons_{};
    static std::size_t comparisonSlot(std::uint64_t pair) {
        return (pair * 0x9E3779B97F4A7C15u) >> 58;
    }
    // The comparison of two different sets when it was made before, else null.
    const SetComparison* knownComparison(std::uint32_t a, std::uint32_t b) const {
        const std::uint64_t pair = std::uint64_t(a) << 32 | b;
        const SetComparison& known = comparisons_[comparisonSlot(pair)];
        return known.pair == pair ? &known : nullptr;
    }
    std::size_t paragraphStart_ = 0;    // where the open paragraph begins in the text
    std::size_t paragraphFirstRun_ = 0; // its first run
    // Attribute sets with the last paragraph style added, by the set they came from.
    std::optional<ParagraphStyle> styledWith_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> styled_;
};

} // namespace platform
