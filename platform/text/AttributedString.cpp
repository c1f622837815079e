/*
 * Keeps UTF-16 text with attributes as a list of runs sorted by start, each naming an index into a
 * table of attribute sets and reaching to the next run's start or the text's end. Lookups find a
 * run by binary search in runIndexAt(). Every text edit goes through replaceUtf16() and every
 * attribute edit through modifyAttributes(): both split runs at the range's ends with splitAt(),
 * rework the runs inside, join equal neighbours with mergeRunsAround() so runs stay maximal, then
 * shrink the set table with dropUnusedSets(). Set indices mean something only within one string,
 * so runs copied between strings go through a table that maps old indices to new ones.
 */
#include "platform/text/AttributedString.h"

#include "platform/text/PageArray.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>

namespace platform {

namespace {

// Equal when both point to the same value (both null included) or both are present with equal
// values, so a missing attribute matches only another missing one.
bool sameValue(const AttributeValue* a, const AttributeValue* b) {
    return a == b || (a && b && *a == *b);
}

PageArray<char16_t> fromView(std::u16string_view text) {
    return {text.data(), text.size()};
}

// One shared empty set, so attributesAt() can return a reference for positions that no run covers.
const TextAttributes& noAttributes() {
    static const TextAttributes none;
    return none;
}

} // namespace

namespace {
// Marks an entry not yet filled in the tables that map one set index to another (kept, copied,
// changed).
constexpr std::uint32_t noSet = std::numeric_limits<std::uint32_t>::max();
} // namespace

// An empty text gets no run, because a run covers at least one character; otherwise one run at 0
// carries all the attributes.
AttributedString::AttributedString(std::string_view utf8, TextAttributes attributes)
    : text_(fromView(utf8ToUtf16(utf8))) {
    if (!text_.empty()) runs_.push_back({0, addSet(std::move(attributes))});
}

AttributedString AttributedString::fromUtf16(std::u16string_view text, TextAttributes attributes) {
    AttributedString result;
    result.text_ = fromView(text);
    if (!result.text_.empty()) result.runs_.push_back({0, result.addSet(std::move(attributes))});
    return result;
}

// A one-character string of the attachment character whose single run holds the attachment.
AttributedString AttributedString::withAttachment(TextAttachment attachment) {
    return fromUtf16(std::u16string_view(&TextAttachment::character, 1),
                     {{AttributeName::attachment, std::move(attachment)}});
}

// Appends without looking for an equal set already in the table, so equal attributes can sit at
// several indices; comparisons therefore fall back to the sets' values.
std::uint32_t AttributedString::addSet(TextAttributes attributes) {
    sets_.push_back(std::move(attributes));
    return static_cast<std::uint32_t>(sets_.size() - 1);
}

// Edits add sets and leave the ones they replaced; once those outnumber the runs the table is
// rebuilt with the sets in use.
void AttributedString::dropUnusedSets() {
    // With 3 runs, up to 22 sets are kept before a rebuild; the 16 spare keeps short strings from
    // rebuilding on nearly every edit. Each set in use is moved once, in order of first use, and
    // kept maps its old index to the new one.
    if (sets_.size() <= 2 * runs_.size() + 16) return;
    std::vector<std::uint32_t> kept(sets_.size(), noSet);
    std::vector<TextAttributes> sets;
    for (Run& run : runs_) {
        std::uint32_t& index = kept[run.set];
        if (index == noSet) {
            index = static_cast<std::uint32_t>(sets.size());
            sets.push_back(std::move(sets_[run.set]));
        }
        run.set = index;
    }
    sets_ = std::move(sets);
}

bool AttributedString::operator==(const AttributedString& other) const {
    // Set indices may differ between equal strings, so runs are compared by location and by their
    // sets' values.
    if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
    // Runs are maximal, so equal texts have runs at the same places.
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].location != other.runs_[i].location ||
            runAttributes(i) != other.runAttributes(i))
            return false;
    return true;
}

std::string AttributedString::string() const {
    return utf16ToUtf8(utf16());
}

std::string AttributedString::substring(TextRange range) const {
    // Clamping drops the part of the range past the end instead of failing.
    range = range.clampedTo(length());
    return utf16ToUtf8(utf16().substr(range.location, range.length));
}

// Runs from the one holding the start up to the range's end are copied; the first is clipped to
// start at the range and all are shifted to 0. With runs at 0, 5, 9 and range {3,4}, the result
// has runs at 0 and 2. Each source set is copied once through `copied`.
AttributedString AttributedString::attributedSubstring(TextRange range) const {
    range = range.clampedTo(length());
    AttributedString result;
    result.text_ = fromView(utf16().substr(range.location, range.length));
    if (range.length == 0) return result;
    std::vector<std::uint32_t> copied(sets_.size(), noSet);
    for (std::size_t i = runIndexAt(range.location); i < runs_.size(); ++i) {
        const Run& run = runs_[i];
        if (run.location >= range.end()) break;
        std::uint32_t& set = copied[run.set];
        if (set == noSet) set = result.addSet(sets_[run.set]);
        const std::size_t start = std::max<std::size_t>(run.location, range.location);
        result.runs_.push_back({static_cast<std::uint32_t>(start - range.location), set});
    }
    return result;
}

// The run holding `index`, or runs_.size() when `index` is at or past the end.
std::size_t AttributedString::runIndexAt(std::size_t index) const {
    // upper_bound finds the first run starting after `index`, and the run before it holds `index`;
    // this relies on the first run starting at 0. With runs at 0, 5, 9, index 5 gives 1.
    if (index >= length()) return runs_.size();
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), index,
                         [](std::size_t i, const Run& run) { return i < run.location; });
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

// Makes a run start at `index` and returns it (runs_.size() at the end). The two halves are
// equal until the caller changes one; mergeRunsAround() joins them again if it does not.
std::size_t AttributedString::splitAt(std::size_t index) {
    // With runs at 0, 5, splitAt(3) inserts a run at 3 with the first run's set, giving 0, 3, 5,
    // and returns 1; at an existing start nothing is inserted.
    const std::size_t i = runIndexAt(index);
    if (i == runs_.size() || runs_[i].location == index) return i;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                 Run{static_cast<std::uint32_t>(index), runs_[i].set});
    return i + 1;
}

// Joins equal neighbours among the runs first..last and the run on either side of them.
void AttributedString::mergeRunsAround(std::size_t first, std::size_t last) {
    if (runs_.size() < 2) return;
    // The scan is widened by one run on each side, because an edit can make the edge runs equal to
    // their outer neighbours.
    const std::size_t low = first > 0 ? first - 1 : 0;
    const std::size_t high = std::min(last + 1, runs_.size() - 1);
    std::size_t kept = low;
    for (std::size_t i = low + 1; i <= high; ++i) {
        // A run equal to the one kept before it is dropped: that one then reaches its end.
        if (runs_[i].set != runs_[kept].set && runAttributes(kept) != runAttributes(i))
            runs_[++kept] = runs_[i];
    }
    // Runs between the last one kept and `high` were duplicates that have been dropped or moved
    // down; they are removed here.
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(kept) + 1,
                runs_.begin() + static_cast<std::ptrdiff_t>(high) + 1);
}

const TextAttributes& AttributedString::attributesAt(std::size_t index,
                                                     TextRange* effectiveRange) const {
    const std::size_t i = runIndexAt(index);
    if (i == runs_.size()) {
        // A position past the end gets an empty set and an empty range at the end.
        if (effectiveRange) *effectiveRange = {length(), 0};
        return noAttributes();
    }
    if (effectiveRange) *effectiveRange = {runs_[i].location, runEnd(i) - runs_[i].location};
    return runAttributes(i);
}

const AttributeValue* AttributedString::attributeAt(std::string_view name, std::size_t index,
                                                    TextRange* effectiveRange) const {
    return attributeAt(name, index, effectiveRange, {0, length()});
}

const AttributeValue* AttributedString::attributeAt(std::string_view name, std::size_t index,
                                                    TextRange* effectiveRange,
                                                    TextRange limit) const {
    // The returned pointer points into this string's set table, so an edit of the string can leave
    // it dangling.
    const std::size_t i = runIndexAt(index);
    if (i == runs_.size()) {
        if (effectiveRange) *effectiveRange = {length(), 0};
        return nullptr;
    }
    const AttributeValue* value = runAttributes(i).find(name);
    if (effectiveRange) {
        limit = limit.clampedTo(length());
        // Spreads over neighbouring runs that have the same value for `name`, or that also lack
        // it, without crossing `limit`. With runs at 0 (bold), 4 (bold, italic), 8 (none) and
        // index 5, asking for bold gives {0,8}, and with limit {2,4} it gives {2,4}.
        std::size_t first = i;
        while (first > 0 && runs_[first].location > limit.location &&
               sameValue(runAttributes(first - 1).find(name), value))
            --first;
        std::size_t last = i;
        while (last + 1 < runs_.size() && runs_[last + 1].location < limit.end() &&
               sameValue(runAttributes(last + 1).find(name), value))
            ++last;
        const std::size_t start = std::max<std::size_t>(runs_[first].location, limit.location);
        const std::size_t end = std::min(runEnd(last), limit.end());
        *effectiveRange = end > start ? TextRange{start, end - start} : TextRange{index, 0};
    }
    return value;
}

void AttributedString::enumerateAttributes(TextRange range, const AttributesBlock& block) const {
    range = range.clampedTo(length());
    bool stop = false;
    for (std::size_t position = range.location; !stop;) {
        // The end is worked out again on every pass, so text shortened by the block ends the loop
        // at its new length.
        const std::size_t end = std::min(range.end(), length());
        if (position >= end) break;
        const std::size_t i = runIndexAt(position);
        // Pieces end at run boundaries, and runs are maximal, so each piece is one run clipped to
        // the range.
        const TextRange piece{position, std::min(runEnd(i), end) - position};
        const TextAttributes attributes = runAttributes(i); // the block may change the runs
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
        // The limit keeps the piece from starting before `position`, so pieces follow one another;
        // neighbouring runs with the same value for `name` come as a single piece.
        const AttributeValue* found =
            attributeAt(name, position, &piece, {position, end - position});
        // The value is copied, so the pointer the block gets stays valid even if the block edits
        // this string.
        const std::optional<AttributeValue> value =
            found ? std::optional<AttributeValue>(*found) : std::nullopt;
        block(value ? &*value : nullptr, piece, stop);
        position = piece.end();
    }
}

// Each distinct set in the range is changed once, and its runs take the changed set.
void AttributedString::modifyAttributes(TextRange range,
                                        const std::function<void(TextAttributes&)>& change) {
    range = range.clampedTo(length());
    if (range.length == 0) return;
    // After both splits, runs first..end-1 cover exactly the range.
    const std::size_t first = splitAt(range.location);
    const std::size_t end = splitAt(range.end());
    std::vector<std::uint32_t> changed(sets_.size(), noSet);
    for (std::size_t i = first; i < end; ++i) {
        std::uint32_t& set = changed[runs_[i].set];
        if (set == noSet) {
            TextAttributes attributes = sets_[runs_[i].set];
            change(attributes);
            // A change that leaves the values as they were keeps the old index, so the table does
            // not grow; for example, adding a value a run already has.
            set = attributes.sharesValuesWith(sets_[runs_[i].set]) ? runs_[i].set
                                                                   : addSet(std::move(attributes));
        }
        runs_[i].set = set;
    }
    mergeRunsAround(first, end - 1);
    dropUnusedSets();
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
        std::vector<std::uint32_t> copied(source->sets_.size(), noSet);
        for (const Run& run : source->runs_) {
            std::uint32_t& set = copied[run.set];
            if (set == noSet) set = addSet(source->sets_[run.set]);
            inserted.push_back({static_cast<std::uint32_t>(run.location + range.location), set});
        }
    } else if (!text.empty()) {
        std::size_t from = range.location;
        if (range.length == 0 && from > 0) --from;
        const std::size_t i = runIndexAt(from);
        inserted.push_back({static_cast<std::uint32_t>(range.location),
                            i < runs_.size() ? runs_[i].set : addSet({})});
    }
    const std::u16string replacement(text); // `text` may view this string's own characters

    // Runs inside the range are erased and the later runs move by the change in length. With runs
    // at 0, 5, 9, replacing {3,4} with 2 characters gives 0, 3 (inserted), 5, 7. The subtraction
    // stays correct because a later run starts at or after the range's end.
    const std::size_t first = splitAt(range.location);
    const std::size_t end = splitAt(range.end());
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first),
                runs_.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t i = first; i < runs_.size(); ++i)
        runs_[i].location =
            static_cast<std::uint32_t>(runs_[i].location - range.length + replacement.size());
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first), inserted.data(),
                 inserted.data() + inserted.size());
    text_.replace(range.location, range.length, replacement.data(), replacement.size());
    mergeRunsAround(first, first + inserted.size());
    dropUnusedSets();
}

void AttributedString::replaceCharacters(TextRange range, std::string_view utf8) {
    replaceUtf16(range, utf8ToUtf16(utf8), nullptr);
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& replacement) {
    // replaceUtf16() reads the source's sets while it adds to this string's own table and text, so
    // a string replaced by itself is copied first.
    if (&replacement == this) {
        const AttributedString copy = replacement;
        replaceUtf16(range, copy.utf16(), &copy);
    } else {
        replaceUtf16(range, replacement.utf16(), &replacement);
    }
}

void AttributedString::insert(const AttributedString& text, std::size_t index) {
    replaceCharacters(TextRange{index, 0}, text);
}

void AttributedString::append(const AttributedString& text) {
    replaceCharacters(TextRange{length(), 0}, text);
}

// The text gets a single run carrying `attributes`.
void AttributedString::append(std::string_view utf8, const TextAttributes& attributes) {
    append(AttributedString(utf8, attributes));
}

void AttributedString::deleteCharacters(TextRange range) {
    replaceUtf16(range, {}, nullptr);
}

std::ostream& operator<<(std::ostream& out, const AttributedString& text) {
    // Each run is printed as its start, its length and its text, then each attribute with its
    // value formatted by type; types not listed use their own stream operator.
    out << '"' << text.string() << '"';
    for (std::size_t i = 0; i < text.runs_.size(); ++i) {
        const std::size_t location = text.runs_[i].location;
        const std::size_t length = text.runEnd(i) - location;
        out << "\n  " << location << "+" << length << " \"" << text.substring({location, length})
            << "\"";
        for (const auto& [name, value] : text.runAttributes(i)) {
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

TOVRELLE_MAKE_PAGE_ARRAY(platform::AttributedString::Run)
