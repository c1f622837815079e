#pragma once

#include "platform/text/PageArrayDecl.h"
#include "platform/text/TextAttributes.h"
#include "platform/text/TextRange.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Text whose characters carry attributes (font, colours, link, paragraph style,
// attachment...): our stand-in for the platform's attributed string, and the model the RTF,
// HTML and plain-text readers and writers (RichTextFormat.h, HTMLFormat.h, PlainTextFormat.h)
// convert to and from.
//
// Positions and lengths are UTF-16 code units (fewer than 2^32), as every range the rest of the
// system exchanges is; the text is kept in UTF-16 so that a position costs nothing to find, and
// `string()` gives it as UTF-8. Attributes are held as runs: maximal stretches of
// characters with equal attributes (adjacent equal runs are always merged, so a run's range
// is also the longest range of its attributes).
//
// It is a value: copies are independent, and a "mutable copy" is a plain copy. Ranges that
// reach past the end are cut at the end, and positions past the end read as the end.
//
//     AttributedString text("Hello world", {{AttributeName::font, Font::system(12)}});
//     text.addAttribute(AttributeName::link, *URL::parse("https://example.com"), {6, 5});
//     text.enumerateAttribute(AttributeName::link, {0, text.length()},
//                             [&](const AttributeValue* link, TextRange range, bool& stop) {
//                                 if (link) ...
//                             });
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string_view utf8, TextAttributes attributes = {});
    static AttributedString fromUtf16(std::u16string_view text, TextAttributes attributes = {});

    // One attachment character carrying the attachment.
    static AttributedString withAttachment(TextAttachment attachment);

    // Length in UTF-16 code units.
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // The text as UTF-8 (a surrogate left unpaired by an edit reads as U+FFFD).
    std::string string() const;
    std::u16string_view utf16() const { return {text_.data(), text_.size()}; }
    // The unit at `index` (< length()).
    char16_t characterAt(std::size_t index) const {
        assert(index < text_.size());
        return text_[index];
    }
    std::string substring(TextRange range) const;
    AttributedString attributedSubstring(TextRange range) const;

    // The attributes of the character at `index` and, when asked, the range of the run that
    // shares them. Past the end: no attributes and an empty range at the end.
    const TextAttributes& attributesAt(std::size_t index,
                                       TextRange* effectiveRange = nullptr) const;

    // The value of one attribute at `index` (null when absent) and, when asked, the longest
    // range around `index` over which it has that same value (or is absent throughout),
    // within `limit` when one is given.
    const AttributeValue* attributeAt(std::string_view name, std::size_t index,
                                      TextRange* effectiveRange = nullptr) const;
    const AttributeValue* attributeAt(std::string_view name, std::size_t index,
                                      TextRange* effectiveRange, TextRange limit) const;
    template <class T> const T* attributeAt(std::string_view name, std::size_t index) const {
        const AttributeValue* value = attributeAt(name, index);
        return value ? std::get_if<T>(value) : nullptr;
    }

    // Visits the runs that overlap `range`, in order, each cut to `range`. The block gets a
    // copy of the run's attributes, so it may change the attributes of this text within the
    // range it was handed; the walk goes on after that range. Setting `stop` ends the walk.
    using AttributesBlock = std::function<void(const TextAttributes&, TextRange, bool& stop)>;
    void enumerateAttributes(TextRange range, const AttributesBlock& block) const;

    // Visits the longest ranges within `range` over which the attribute keeps one value,
    // including the ranges where it is absent (the block gets null there). The same rules
    // for changes made by the block apply.
    using AttributeBlock = std::function<void(const AttributeValue*, TextRange, bool& stop)>;
    void enumerateAttribute(std::string_view name, TextRange range,
                            const AttributeBlock& block) const;

    // Attribute changes over a range; the characters stay.
    void setAttributes(const TextAttributes& attributes, TextRange range);
    void addAttribute(std::string_view name, const AttributeValue& value, TextRange range);
    void addAttributes(const TextAttributes& attributes, TextRange range);
    void removeAttribute(std::string_view name, TextRange range);

    // Replaces the characters of `range` by `utf8`. The new characters take the attributes
    // of the first replaced character; when the range is empty, those of the character
    // before it (or after it, at position 0).
    void replaceCharacters(TextRange range, std::string_view utf8);
    // Replaces the characters of `range` by `replacement` with its own attributes.
    void replaceCharacters(TextRange range, const AttributedString& replacement);
    void insert(const AttributedString& text, std::size_t index);
    void append(const AttributedString& text);
    void append(std::string_view utf8, const TextAttributes& attributes = {});
    void deleteCharacters(TextRange range);

    // The memory the characters and runs hold (PageArray::backedBytes()), which for a text
    // read from a large document is nearly all it holds.
    std::size_t backedBytes() const { return text_.backedBytes() + runs_.backedBytes(); }

    // Same characters and, character by character, equal attributes.
    bool operator==(const AttributedString& other) const;

    // The text and its runs with their attributes, one run a line, for logs and test
    // failures.
    friend std::ostream& operator<<(std::ostream& out, const AttributedString& text);

private:
    friend class AttributedStringBuilder;

    // One word: texts read from the clipboard can hold millions of runs, over a few distinct
    // attribute sets. A run is where it starts (positions fit in 32 bits, as no text comes
    // near 4 G units) and which of `sets_` it carries; it ends where the next one starts.
    struct Run {
        std::uint32_t location;
        std::uint32_t set;
    };
    static_assert(sizeof(Run) == 8);

    // One block, in pages of its own once it is large (PageArrayDecl.h): a reader's builder hands
    // its runs over as they are, never held twice, never copied.
    using RunVector = PageArray<Run>;

    std::size_t runEnd(std::size_t i) const {
        return i + 1 < runs_.size() ? runs_[i + 1].location : text_.size();
    }
    const TextAttributes& runAttributes(std::size_t i) const { return sets_[runs_[i].set]; }
    std::uint32_t addSet(TextAttributes attributes);
    void dropUnusedSets();

    std::size_t runIndexAt(std::size_t index) const;
    std::size_t splitAt(std::size_t index);
    void mergeRunsAround(std::size_t first, std::size_t last);
    void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    void replaceUtf16(TextRange range, std::u16string_view text, const AttributedString* source);

    PageArray<char16_t> text_;
    // Cover 0..length() in order, the first at 0, no two neighbours with equal attributes.
    RunVector runs_;
    // The attribute sets the runs refer to; some may be unused after edits (dropped when
    // they outnumber the runs).
    std::vector<TextAttributes> sets_;
};

} // namespace platform
