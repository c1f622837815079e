#include "platform/text/AttributedString.h"

#include "platform/text/Utf16.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <type_traits>

namespace platform {

namespace {

bool sameValue(const AttributeValue* a, const AttributeValue* b) {
    return a == b || (a && b && *a == *b);
}

const TextAttributes& noAttributes() {
    static const TextAttributes none;
    return none;
}

} // namespace

AttributedString::AttributedString(std::string_view utf8, TextAttributes attributes)
    : text_(utf8ToUtf16(utf8)) {
    if (!text_.empty()) runs().push_back({0, text_.size(), std::move(attributes)});
}

AttributedString AttributedString::fromUtf16(std::u16string text, TextAttributes attributes) {
    AttributedString result;
    result.text_ = std::move(text);
    if (!result.text_.empty())
        result.runs().push_back({0, result.text_.size(), std::move(attributes)});
    return result;
}

AttributedString AttributedString::withAttachment(TextAttachment attachment) {
    return fromUtf16(std::u16string(1, TextAttachment::character),
                     {{AttributeName::attachment, std::move(attachment)}});
}

std::string AttributedString::string() const {
    return utf16ToUtf8(text_);
}

std::string AttributedString::substring(TextRange range) const {
    range = range.clampedTo(length());
    return utf16ToUtf8(std::u16string_view(text_).substr(range.location, range.length));
}

AttributedString AttributedString::attributedSubstring(TextRange range) const {
    range = range.clampedTo(length());
    AttributedString result;
    result.text_ = text_.substr(range.location, range.length);
    if (range.length == 0) return result;
    for (std::size_t i = runIndexAt(range.location); i < runs().size(); ++i) {
        const Run& run = runs()[i];
        if (run.location >= range.end()) break;
        const std::size_t start = std::max<std::size_t>(run.location, range.location);
        const std::size_t end = std::min(run.end(), range.end());
        result.runs().push_back({start - range.location, end - start, run.attributes});
    }
    return result;
}

// The run holding `index`, or runs().size() when `index` is at or past the end.
std::size_t AttributedString::runIndexAt(std::size_t index) const {
    if (index >= length()) return runs().size();
    const auto after =
        std::upper_bound(runs().begin(), runs().end(), index,
                         [](std::size_t i, const Run& run) { return i < run.location; });
    return static_cast<std::size_t>(after - runs().begin()) - 1;
}

// Makes a run start at `index` and returns it (runs().size() at the end). The two halves are
// equal until the caller changes one; mergeRunsAround() joins them again if it does not.
std::size_t AttributedString::splitAt(std::size_t index) {
    const std::size_t i = runIndexAt(index);
    if (i == runs().size() || runs()[i].location == index) return i;
    Run tail{index, runs()[i].end() - index, runs()[i].attributes};
    runs()[i].length = index - runs()[i].location;
    runs().insert(runs().begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
    return i + 1;
}

// Joins equal neighbours among the runs first..last and the run on either side of them.
void AttributedString::mergeRunsAround(std::size_t first, std::size_t last) {
    if (runs().size() < 2) return;
    const std::size_t low = first > 0 ? first - 1 : 0;
    const std::size_t high = std::min(last + 1, runs().size() - 1);
    std::size_t kept = low;
    for (std::size_t i = low + 1; i <= high; ++i) {
        if (runs()[kept].attributes == runs()[i].attributes) {
            runs()[kept].length += runs()[i].length;
        } else if (++kept != i) {
            runs()[kept] = std::move(runs()[i]);
        }
    }
    runs().erase(runs().begin() + static_cast<std::ptrdiff_t>(kept) + 1,
                 runs().begin() + static_cast<std::ptrdiff_t>(high) + 1);
}

const TextAttributes& AttributedString::attributesAt(std::size_t index,
                                                     TextRange* effectiveRange) const {
    const std::size_t i = runIndexAt(index);
    if (i == runs().size()) {
        if (effectiveRange) *effectiveRange = {length(), 0};
        return noAttributes();
    }
    if (effectiveRange) *effectiveRange = {runs()[i].location, runs()[i].length};
    return runs()[i].attributes;
}

const AttributeValue* AttributedString::attributeAt(std::string_view name, std::size_t index,
                                                    TextRange* effectiveRange) const {
    return attributeAt(name, index, effectiveRange, {0, length()});
}

const AttributeValue* AttributedString::attributeAt(std::string_view name, std::size_t index,
                                                    TextRange* effectiveRange,
                                                    TextRange limit) const {
    const std::size_t i = runIndexAt(index);
    if (i == runs().size()) {
        if (effectiveRange) *effectiveRange = {length(), 0};
        return nullptr;
    }
    const AttributeValue* value = runs()[i].attributes.find(name);
    if (effectiveRange) {
        limit = limit.clampedTo(length());
        std::size_t first = i;
        while (first > 0 && runs()[first - 1].end() > limit.location &&
               sameValue(runs()[first - 1].attributes.find(name), value))
            --first;
        std::size_t last = i;
        while (last + 1 < runs().size() && runs()[last + 1].location < limit.end() &&
               sameValue(runs()[last + 1].attributes.find(name), value))
            ++last;
        const std::size_t start = std::max<std::size_t>(runs()[first].location, limit.location);
        const std::size_t end = std::min(runs()[last].end(), limit.end());
        *effectiveRange = end > start ? TextRange{start, end - start} : TextRange{index, 0};
    }
    return value;
}

void AttributedString::enumerateAttributes(TextRange range, const AttributesBlock& block) const {
    range = range.clampedTo(length());
    bool stop = false;
    for (std::size_t position = range.location; !stop;) {
        const std::size_t end = std::min(range.end(), length());
        if (position >= end) break;
        const Run& run = runs()[runIndexAt(position)];
        const TextRange piece{position, std::min(run.end(), end) - position};
        const TextAttributes attributes = run.attributes; // the block may change the runs
        block(attributes, piece, stop);
        position = piece.end();
    }
}

void AttributedString::enumerateAttribute(std::string_view name, TextRange range,
                                          const AttributeBlock& block) const {
    range = range.clampedTo(length());
    bool stop = false;
    for (std::size_t position = range.location; !stop;) {
        const std::size_t end = std::min(range.end(), length());
        if (position >= end) break;
        TextRange piece;
        const AttributeValue* found =
            attributeAt(name, position, &piece, {position, end - position});
        const std::optional<AttributeValue> value =
            found ? std::optional<AttributeValue>(*found) : std::nullopt;
        block(value ? &*value : nullptr, piece, stop);
        position = piece.end();
    }
}

void AttributedString::modifyAttributes(TextRange range,
                                        const std::function<void(TextAttributes&)>& change) {
    range = range.clampedTo(length());
    if (range.length == 0) return;
    const std::size_t first = splitAt(range.location);
    const std::size_t end = splitAt(range.end());
    for (std::size_t i = first; i < end; ++i)
        change(runs()[i].attributes);
    mergeRunsAround(first, end - 1);
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& run) { run = attributes; });
}

void AttributedString::addAttribute(std::string_view name, const AttributeValue& value,
                                    TextRange range) {
    modifyAttributes(range, [&](TextAttributes& run) { run.set(name, value); });
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& run) { run.merge(attributes); });
}

void AttributedString::removeAttribute(std::string_view name, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& run) { run.remove(name); });
}

// The common worker of every text edit: `text` replaces `range`, with the runs of `source`
// when given, else with the attributes the edit inherits.
void AttributedString::replaceUtf16(TextRange range, std::u16string_view text,
                                    const AttributedString* source) {
    range = range.clampedTo(length());
    std::vector<Run> inserted;
    if (source) {
        inserted.assign(source->runs().begin(), source->runs().end());
    } else if (!text.empty()) {
        std::size_t from = range.location;
        if (range.length == 0 && from > 0) --from;
        inserted.push_back({0, text.size(), attributesAt(from)});
    }
    for (Run& run : inserted)
        run.location += range.location;
    const std::u16string replacement(text); // `text` may view this string's own characters

    const std::size_t first = splitAt(range.location);
    const std::size_t end = splitAt(range.end());
    runs().erase(runs().begin() + static_cast<std::ptrdiff_t>(first),
                 runs().begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t i = first; i < runs().size(); ++i)
        runs()[i].location = runs()[i].location - range.length + replacement.size();
    runs().insert(runs().begin() + static_cast<std::ptrdiff_t>(first), inserted.begin(),
                  inserted.end());
    text_.replace(range.location, range.length, replacement);
    mergeRunsAround(first, first + inserted.size());
}

void AttributedString::replaceCharacters(TextRange range, std::string_view utf8) {
    replaceUtf16(range, utf8ToUtf16(utf8), nullptr);
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& replacement) {
    if (&replacement == this) {
        const AttributedString copy = replacement;
        replaceUtf16(range, copy.text_, &copy);
    } else {
        replaceUtf16(range, replacement.text_, &replacement);
    }
}

void AttributedString::insert(const AttributedString& text, std::size_t index) {
    replaceCharacters(TextRange{index, 0}, text);
}

void AttributedString::append(const AttributedString& text) {
    replaceCharacters(TextRange{length(), 0}, text);
}

void AttributedString::append(std::string_view utf8, const TextAttributes& attributes) {
    append(AttributedString(utf8, attributes));
}

void AttributedString::deleteCharacters(TextRange range) {
    replaceUtf16(range, {}, nullptr);
}

std::ostream& operator<<(std::ostream& out, const AttributedString& text) {
    out << '"' << text.string() << '"';
    for (const auto& run : text.runs()) {
        out << "\n  " << run.location << "+" << run.length << " \""
            << text.substring({run.location, run.length}) << "\"";
        for (const auto& [name, value] : run.attributes) {
            out << " " << name << "(";
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, Font>)
                        out << '"' << v.family << "\" " << v.pointSize << " traits " << v.traits;
                    else if constexpr (std::is_same_v<T, Color>)
                        out << v.red() << " " << v.green() << " " << v.blue() << " " << v.alpha();
                    else if constexpr (std::is_same_v<T, URL>)
                        out << v.absoluteString();
                    else if constexpr (std::is_same_v<T, ParagraphStyle>)
                        out << "alignment " << static_cast<int>(v.alignment) << ", indents "
                            << v.firstLineHeadIndent << " " << v.headIndent << " " << v.tailIndent
                            << ", spacing " << v.paragraphSpacingBefore << " " << v.paragraphSpacing
                            << " " << v.lineSpacing << ", " << v.textBlocks.size() << " blocks";
                    else if constexpr (std::is_same_v<T, TextAttachment>)
                        out << v.fileName << ", " << v.contents.size() << " bytes";
                    else if constexpr (std::is_same_v<T, std::string>)
                        out << '"' << v << '"';
                    else
                        out << v;
                },
                value);
            out << ")";
        }
    }
    return out;
}

} // namespace platform
