#pragma once

#include "platform/text/TextAttributes.h"
#include "platform/text/TextRange.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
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
    static AttributedString fromUtf16(std::u16string text, TextAttributes attributes = {});

    // One attachment character carrying the attachment.
    static AttributedString withAttachment(TextAttachment attachment);

    // Length in UTF-16 code units.
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // The text as UTF-8 (a surrogate left unpaired by an edit reads as U+FFFD).
    std::string string() const;
    const std::u16string& utf16() const { return text_; }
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

    // Same characters and, character by character, equal attributes.
    bool operator==(const AttributedString&) const = default;

    // The text and its runs with their attributes, one run a line, for logs and test
    // failures.
    friend std::ostream& operator<<(std::ostream& out, const AttributedString& text);

private:
    friend class AttributedStringBuilder;

    // Two words: texts read from the clipboard can hold millions of runs. Positions fit in
    // 32 bits, as no text comes near 4 G units.
    struct Run {
        Run(std::size_t location, std::size_t length, TextAttributes attributes)
            : location(static_cast<std::uint32_t>(location)),
              length(static_cast<std::uint32_t>(length)), attributes(std::move(attributes)) {}
        std::uint32_t location;
        std::uint32_t length;
        TextAttributes attributes;
        std::size_t end() const { return std::size_t(location) + length; }
        bool operator==(const Run&) const = default;
    };

    std::size_t runIndexAt(std::size_t index) const;
    std::size_t splitAt(std::size_t index);
    void mergeRunsAround(std::size_t first, std::size_t last);
    void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    void replaceUtf16(TextRange range, std::u16string_view text, const AttributedString* source);

    // The runs in blocks (a deque), so that a reader's builder hands its runs over as they are
    // (never held twice, never copied) and millions of runs need no single block of that
    // size. Made with the first run: a deque allocates when made and when moved from, and an
    // empty text or a move should cost nothing.
    class RunList {
    public:
        using Runs = std::deque<Run>;
        RunList() = default;
        explicit RunList(Runs runs) : runs_(std::make_unique<Runs>(std::move(runs))) {}
        RunList(const RunList& other)
            : runs_(other.runs_ ? std::make_unique<Runs>(*other.runs_) : nullptr) {}
        RunList(RunList&&) noexcept = default;
        RunList& operator=(const RunList& other) {
            if (this != &other) RunList(other).runs_.swap(runs_);
            return *this;
        }
        RunList& operator=(RunList&&) noexcept = default;
        ~RunList() = default;

        const Runs& get() const {
            static const Runs none;
            return runs_ ? *runs_ : none;
        }
        Runs& get() {
            if (!runs_) runs_ = std::make_unique<Runs>();
            return *runs_;
        }
        bool operator==(const RunList& other) const { return get() == other.get(); }

    private:
        std::unique_ptr<Runs> runs_;
    };

    // Cover 0..length() in order, none empty, no two neighbours equal.
    std::deque<Run>& runs() { return runList_.get(); }
    const std::deque<Run>& runs() const { return runList_.get(); }

    std::u16string text_;
    RunList runList_;
};

} // namespace platform
