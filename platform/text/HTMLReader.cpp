// The HTML reader of HTMLFormat.h: a forgiving tokenizer over the document as UTF-8 and a stack
// of open elements with their computed styles. No recursion; every element is pushed and
// popped once, and implied end tags search a stack of bounded depth. Style attributes are read by
// CSSStyle.cpp.

#include "platform/base/ASCII.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/SystemLog.h"
#include "platform/text/AttributedStringBuilder.h"
#include "platform/text/CSSStyle.h"
#include "platform/text/HTMLEntities.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/ShortNameHash.h"
#include "platform/text/TextDecoder.h"
#include "platform/text/TextFormatError.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t maxElementDepth = 512;

// ASCII-lowercased text into `result`; other bytes become "?", which no name we look for
// holds.
void lowerAscii(std::string_view text, std::string& result) {
    result.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        result[i] = static_cast<unsigned char>(text[i]) < 0x80 ? toAsciiLower(text[i]) : '?';
}

std::string lowerAscii(std::string_view text) {
    std::string result;
    lowerAscii(text, result);
    return result;
}

// --- Encoding ---------------------------------------------------------------------------

// The charset a <meta> near the start names, lowercased, or "".
std::string metaCharset(std::string_view bytes) {
    std::string head(bytes.substr(0, 1024));
    asciiLowercaseInPlace(head);
    for (std::size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 5)) {
        const std::size_t end = std::min(head.find('>', meta), head.size());
        const std::size_t key = head.find("charset", meta);
        if (key == std::string::npos || key > end) continue;
        std::size_t i = key + 7;
        while (i < end && (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\''))
            ++i;
        std::size_t stop = i;
        while (stop < end && !std::strchr(" \"';/>", head[stop]))
            ++stop;
        return head.substr(i, stop - i);
    }
    return "";
}

// The document as UTF-8 with line breaks normalised to "\n": the data itself when it is UTF-8
// already (the usual case; invalid bytes are replaced piece by piece as text is taken), else
// a copy. The tokenizer looks only at ASCII bytes, which no UTF-8 sequence holds, so it never
// needs the whole document widened to UTF-16.
struct Document {
    std::optional<std::string> copy;
    std::string_view data;
    std::string_view text() const { return copy ? std::string_view(*copy) : data; }
};

// Picks the encoding as browsers do: a byte-order mark, then a <meta> charset, else UTF-8;
// only text in another encoding, or with "\r" line breaks, is copied.
Document decodeDocument(std::string_view bytes) {
    const auto inUtf8 = [](std::u16string text) {
        return Document{utf16ToUtf8(normalizedLineBreaks(std::move(text))), {}};
    };
    const bool markedUtf8 = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (markedUtf8) {
        bytes.remove_prefix(3);
    } else if (auto text = decodeByByteOrderMark(bytes)) {
        return inUtf8(std::move(*text));
    }
    // A byte-order mark wins over what the document says of itself.
    std::string charset = markedUtf8 ? "" : metaCharset(bytes);
    // The web reads these labels as Windows-1252, and UTF-16 can't be declared from inside
    // an ASCII-compatible document.
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
        charset == "ascii")
        charset = "windows-1252";
    std::optional<TextDecoder> decoder;
    if (!charset.empty() && charset != "utf-8" && charset != "utf8" &&
        charset.rfind("utf-16", 0) != 0)
        decoder = TextDecoder::forEncoding(charset);
    if (decoder) {
        std::u16string text;
        decoder->decode(bytes, text);
        return inUtf8(std::move(text));
    }
    if (bytes.find('\r') == std::string_view::npos) return {std::nullopt, bytes};
    std::string copy;
    copy.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (!crlf) copy += bytes[i] == '\r' ? '\n' : bytes[i];
    }
    return {std::move(copy), {}};
}

// --- Character references ----------------------------------------------------------------

// A referenced character in UTF-16, as a surrogate pair above the Basic Multilingual Plane.
void appendCodePoint(std::u16string& out, char32_t c) {
    if (c > 0xFFFF) {
        out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// What a numeric reference stands for: the Windows-1252 reading of 0x80-0x9F, as browsers
// take it, and U+FFFD for values no character has.
char32_t referencedCharacter(unsigned long value) {
    static constexpr std::array<char16_t, 32> windows1252 = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
    };
    if (value >= 0x80 && value <= 0x9F) return windows1252[value - 0x80];
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    return static_cast<char32_t>(value);
}

// Replaces character references; what is no reference stays as written. NUL characters
// are dropped from text, and stand as U+FFFD in attribute values, as browsers read them.
std::u16string decodeReferences(std::u16string_view text, bool inAttribute = false) {
    if (text.find_first_of(std::u16string_view(u"&\0", 2)) == std::u16string_view::npos)
        return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == u'\0') {
            if (inAttribute) out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (text[i] != u'&') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == u'#') {
            const bool hex = j + 1 < text.size() && toAsciiLower(text[j + 1]) == u'x';
            j += hex ? 2 : 1;
            unsigned long value = 0;
            const std::size_t digits = j;
            for (; j < text.size(); ++j) {
                const char16_t c = toAsciiLower(text[j]);
                int digit;
                if (isAsciiDigit(c))
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else
                    break;
                value = std::min(value * (hex ? 16 : 10) + digit, 0x110000UL);
            }
            if (j == digits) {
                out.push_back(text[i++]);
                continue;
            }
            if (j < text.size() && text[j] == u';') ++j;
            appendCodePoint(out, referencedCharacter(value));
            i = j;
            continue;
        }
        // Names are ASCII letters and digits and a ";", at most 32 of them.
        std::string name;
        for (; j < text.size() && j - i <= 33 && text[j] < 0x80; ++j)
            name += static_cast<char>(text[j]);
        const auto reference = htmlEntityAt(name);
        const std::size_t after = reference ? i + 1 + reference->length : 0;
        // In a value, an old name without ";" that runs on ("&copy=1" in a link) is text.
        const bool runsOn =
            reference && !reference->terminated && inAttribute && after < text.size() &&
            (text[after] == u'=' || isAsciiAlpha(text[after]) || isAsciiDigit(text[after]));
        if (reference && !runsOn) {
            for (std::size_t k = 0; k < reference->count; ++k)
                appendCodePoint(out, reference->characters[k]);
            i = after;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// The same for UTF-8 text.
std::u16string decodeReferences(std::string_view utf8, bool inAttribute = false) {
    return decodeReferences(std::u16string_view(utf8ToUtf16(utf8)), inAttribute);
}

// The same into `out`, whose buffer is reused: most values are ASCII without references and
// are widened as they stand.
void decodeReferences(std::string_view utf8, bool inAttribute, std::u16string& out) {
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '&' && c != '\0';
    });
    if (plain)
        out.assign(utf8.begin(), utf8.end());
    else
        out = decodeReferences(utf8, inAttribute);
}

// --- Elements -----------------------------------------------------------------------------

struct Element {
    std::string name;
    bool block;
    // Shared with the style cache and with the other elements of that style.
    std::shared_ptr<const CSSStyle> style;
    TextAttributes attributes;
    // Tells computed styles apart: elements of one id have one style (the converse may not
    // hold). Ids are never reused.
    std::uint64_t styleId = 0;
};

struct Table {
    std::size_t number;
    std::size_t row = 0;
    std::size_t nextColumn = 0;
    bool hasRow = false;
};

// A start tag's attributes (names lowercased, values decoded), in buffers that the next tag
// reuses: a page's thousands of tags then allocate nothing for theirs.
class Attributes {
public:
    using Attribute = std::pair<std::string, std::u16string>;

    const Attribute* begin() const { return entries_.data(); }
    const Attribute* end() const { return entries_.data() + count_; }
    void clear() { count_ = 0; }
    // Room for one more attribute, holding what an earlier tag left there.
    Attribute& add() {
        if (count_ == entries_.size()) entries_.emplace_back();
        return entries_[count_++];
    }

private:
    std::vector<Attribute> entries_;
    std::size_t count_ = 0;
};

// An attribute's value by its lowercased name; null when the tag has none.
const std::u16string* findAttribute(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

// The attributes an element's computed style reads.
constexpr std::array<std::string_view, 6> styleAttributeNames = {"style", "align", "href",
                                                                 "color", "face",  "size"};
constexpr std::size_t styleAttributeCount = styleAttributeNames.size();

// What the reader needs to know of an element by its name, found with one look-up per tag.
enum ElementKind : unsigned {
    blockElement = 1u << 0,
    voidElement = 1u << 1,
    droppedRawText = 1u << 2, // contents that are never text of the document
};

// The ElementKind bits of a lowercased tag name; 0 for inline and unknown elements.
unsigned kindOf(std::string_view name) {
    static const std::unordered_map<std::string_view, unsigned, ShortNameHash> kinds = [] {
        std::unordered_map<std::string_view, unsigned, ShortNameHash> table;
        for (const std::string_view block :
             {"address",  "article",    "aside",   "blockquote", "body",   "caption", "center",
              "dd",       "details",    "dialog",  "dir",        "div",    "dl",      "dt",
              "fieldset", "figcaption", "figure",  "footer",     "form",   "h1",      "h2",
              "h3",       "h4",         "h5",      "h6",         "header", "hgroup",  "hr",
              "html",     "li",         "main",    "menu",       "nav",    "ol",      "p",
              "pre",      "section",    "summary", "table",      "tbody",  "td",      "tfoot",
              "th",       "thead",      "tr",      "ul",         "listing"})
            table[block] |= blockElement;
        for (const std::string_view empty :
             {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
              "source", "track", "wbr"})
            table[empty] |= voidElement;
        // "noscript" as a browser with scripts reads it.
        for (const std::string_view dropped :
             {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes",
              "template", "noscript"})
            table[dropped] |= droppedRawText;
        return table;
    }();
    const auto it = kinds.find(name);
    return it == kinds.end() ? 0 : it->second;
}

// The document's outermost blocks hold all lines but begin and end none.
bool breaksLines(std::string_view name) {
    return name != "html" && name != "body";
}

// For the head reader: elements whose raw contents it skips to their end tag (reading the
// title's).
bool isDroppedRawText(std::string_view name) {
    return (kindOf(name) & droppedRawText) != 0;
}

class HTMLReader {
public:
    HTMLReader(Document source, const TextReadLimits& limits)
        : document_(std::move(source)), source_(document_.text()), limits_(limits),
          builder_(limits.maxRuns) {
        builder_.expectInput(source_.size());
    }

    std::optional<AttributedString> read(ErrorInfo* error);
    void readAsPlainText() {
        plainFromStart_ = true;
        builder_.dropAttributes();
    }

private:
    const CSSStyle& style() const { return *stack_.back().style; }
    bool emitting() const { return inFragment_ && !inHead_; }

    void readComment();
    void readEndTag();
    bool readStartTag(ErrorInfo* error);
    bool startElement(std::string_view name, unsigned kind, const Attributes& attributes,
                      ErrorInfo* error);
    void endElement(std::string_view name);
    void closeImplied(std::string_view name, std::initializer_list<std::string_view> boundaries);
    void popElement();
    Element makeElement(std::string_view name, bool block, const Attributes& attributes);
    CSSStyle computeStyle(std::string_view name, bool block, const Attributes& attributes);
    TextAttributes shared(TextAttributes attributes);
    static TextAttributes attributesOf(const CSSStyle& style);

    void text(std::u16string_view text);
    void text(std::string_view utf8);
    void flushPendingSpace();
    void lineBreak();
    void ensureLineBreak();
    void image(const Attributes& attributes);
    std::optional<ParagraphStyle> paragraphStyle() const;

    Document document_;
    std::string_view source_; // document_.text()
    TextReadLimits limits_;
    bool plainFromStart_ = false;
    std::size_t position_ = 0;
    std::vector<Element> stack_;
    // Open elements by name, looked up by a view of the name.
    struct NameHash : ShortNameHash {
        using is_transparent = void;
    };
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> openCounts_;
    Attributes attributes_; // the start tag being read
    std::vector<Table> tables_;
    std::size_t tableCount_ = 0;
    AttributedStringBuilder builder_;

    bool fragmentMarked_ = false;
    bool inFragment_ = true;
    bool inHead_ = false;
    bool pendingSpace_ = false;
    TextAttributes pendingSpaceAttributes_;
    bool skipNewline_ = false; // a line break right after <pre> is not content
    // The attribute sets of the last elements: pages repeat a few, and their runs then
    // share one copy.
    std::vector<TextAttributes> recentAttributes_;
    // Computed styles by what they depend on (StyleInputs): pages repeat a few style
    // attributes thousands of times, and each is parsed once.
    struct CachedStyle {
        std::uint64_t parentId = 0;
        std::string name;
        std::array<bool, styleAttributeCount> present{};
        std::array<std::u16string, styleAttributeCount> values;
        std::shared_ptr<const CSSStyle> style;
        TextAttributes attributes;
        std::uint64_t id = 0;
    };
    // Entries by the hash of their inputs; an element whose inputs hash to a slot held by
    // other inputs is computed again, and its own take the slot.
    std::unordered_map<std::size_t, std::size_t> styleSlots_;
    std::vector<CachedStyle> styleCache_;
    std::uint64_t lastStyleId_ = 0;
    std::u16string piece_; // text being widened, its buffer reused
};

std::optional<AttributedString> HTMLReader::read(ErrorInfo* error) {
    fragmentMarked_ = source_.find("<!--StartFragment") != std::string_view::npos;
    inFragment_ = !fragmentMarked_;
    stack_.push_back({"#document", true, std::make_shared<const CSSStyle>(), {}, 0});
    while (position_ < source_.size()) {
        builder_.inputRead(position_);
        if (source_[position_] != '<') {
            const std::size_t next = std::min(source_.find('<', position_), source_.size());
            const std::string_view raw = source_.substr(position_, next - position_);
            // Most text holds no reference and no NUL, and is taken as it stands.
            if (raw.find_first_of(std::string_view("&\0", 2)) == std::string_view::npos)
                text(raw);
            else
                text(decodeReferences(raw));
            position_ = next;
            continue;
        }
        const char next = position_ + 1 < source_.size() ? source_[position_ + 1] : '\0';
        if (next == '!' || next == '?') {
            readComment();
        } else if (next == '/' && position_ + 2 < source_.size()) {
            // "</>" is dropped, and "</ x>" is a comment, as browsers read them.
            if (isAsciiAlpha(source_[position_ + 2]))
                readEndTag();
            else
                readComment();
        } else if (isAsciiAlpha(next)) {
            if (!readStartTag(error)) return std::nullopt;
        } else {
            text(u"<");
            ++position_;
        }
    }
    if (builder_.isPlain() && !plainFromStart_)
        systemLog("HTML data holds more than " + std::to_string(limits_.maxRuns) +
                  " differently formatted runs; read as plain text");
    return std::move(builder_).build(std::nullopt);
}

// Comments, doctypes, processing instructions; the fragment markers are comments.
void HTMLReader::readComment() {
    const std::string_view rest = source_.substr(position_);
    std::size_t end;
    if (rest.substr(0, 4) == "<!--") {
        // A comment ends at "-->" or "--!>"; "<!-->" and "<!--->" are empty comments.
        std::size_t bodyEnd = rest.size();
        end = rest.size();
        if (rest.substr(4, 1) == ">" || rest.substr(4, 2) == "->") {
            bodyEnd = 4;
            end = rest[4] == '>' ? 5 : 6;
        } else {
            for (std::size_t dashes = rest.find("--", 4); dashes != std::string_view::npos;
                 dashes = rest.find("--", dashes + 1)) {
                const std::string_view after = rest.substr(dashes + 2, 2);
                if (after.substr(0, 1) == ">" || after == "!>") {
                    bodyEnd = dashes;
                    end = dashes + 2 + (after[0] == '>' ? 1 : 2);
                    break;
                }
            }
        }
        const std::string_view body = rest.substr(4, bodyEnd - 4);
        if (fragmentMarked_ && body.substr(0, 13) == "StartFragment") inFragment_ = true;
        if (fragmentMarked_ && body.substr(0, 11) == "EndFragment") inFragment_ = false;
    } else {
        end = rest.find('>');
        end = end == std::string_view::npos ? rest.size() : end + 1;
    }
    position_ += end;
}

// A tag's name from `position` on, lowercased, leaving `position` after it.
std::string readName(std::string_view source, std::size_t& position) {
    const std::size_t start = position;
    while (position < source.size() && !isAsciiWhitespace(source[position]) &&
           source[position] != '/' && source[position] != '>')
        ++position;
    return lowerAscii(source.substr(start, position - start));
}

void HTMLReader::readEndTag() {
    position_ += 2;
    const std::string name = readName(source_, position_);
    const std::size_t close = source_.find('>', position_);
    position_ = close == std::string_view::npos ? source_.size() : close + 1;
    endElement(name);
}

// Reads a start tag's attributes from just after its name up to and past its ">"; false
// when the data ends inside the tag.
bool readAttributes(std::string_view source, std::size_t& position, Attributes& attributes) {
    while (position < source.size()) {
        const char c = source[position];
        if (isAsciiWhitespace(c) || c == '/') {
            ++position;
            continue;
        }
        if (c == '>') {
            ++position;
            return true;
        }
        const std::size_t start = position;
        while (position < source.size() && !isAsciiWhitespace(source[position]) &&
               source[position] != '=' && source[position] != '>' &&
               (source[position] != '/' || position == start))
            ++position;
        auto& [key, value] = attributes.add();
        lowerAscii(source.substr(start, position - start), key);
        while (position < source.size() && isAsciiWhitespace(source[position]))
            ++position;
        value.clear();
        if (position < source.size() && source[position] == '=') {
            ++position;
            while (position < source.size() && isAsciiWhitespace(source[position]))
                ++position;
            if (position < source.size() && (source[position] == '"' || source[position] == '\'')) {
                const char quote = source[position++];
                const std::size_t end = source.find(quote, position);
                const std::size_t stop = end == std::string_view::npos ? source.size() : end;
                decodeReferences(source.substr(position, stop - position), true, value);
                position = end == std::string_view::npos ? stop : stop + 1;
            } else {
                const std::size_t valueStart = position;
                while (position < source.size() && !isAsciiWhitespace(source[position]) &&
                       source[position] != '>')
                    ++position;
                decodeReferences(source.substr(valueStart, position - valueStart), true, value);
            }
        }
    }
    return false;
}

bool HTMLReader::readStartTag(ErrorInfo* error) {
    ++position_;
    const std::string name = readName(source_, position_);
    Attributes& attributes = attributes_;
    attributes.clear();
    const bool closed = readAttributes(source_, position_, attributes);
    if (!closed) return true; // the data ends inside the tag: nothing of it is shown

    const unsigned kind = kindOf(name);
    if (kind & droppedRawText) {
        // Skip to the element's end tag; its contents are no markup.
        const std::string endTag = "</" + name;
        std::size_t search = position_;
        for (;;) {
            search = source_.find("</", search);
            if (search == std::string_view::npos) {
                position_ = source_.size();
                return true;
            }
            if (lowerAscii(source_.substr(search, endTag.size())) == endTag) break;
            search += 2;
        }
        position_ = search;
        readEndTag();
        return true;
    }
    return startElement(name, kind, attributes, error);
}

bool HTMLReader::startElement(std::string_view name, unsigned kind, const Attributes& attributes,
                              ErrorInfo* error) {
    if (name == "head") inHead_ = true;
    if (name == "body") inHead_ = false;

    // End tags that HTML leaves out.
    if (name == "td" || name == "th") {
        closeImplied("td", {"table"});
        closeImplied("th", {"table"});
    } else if (name == "tr") {
        closeImplied("td", {"table"});
        closeImplied("th", {"table"});
        closeImplied("tr", {"table"});
    } else if (name == "li") {
        closeImplied("li", {"ul", "ol", "table"});
    } else if (name == "dt" || name == "dd") {
        closeImplied("dt", {"dl", "table"});
        closeImplied("dd", {"dl", "table"});
    }
    const bool block = (kind & blockElement) != 0;
    if (block && name != "td" && name != "th" && name != "tr")
        closeImplied("p", {"table", "td", "th"});

    if (name == "br") {
        lineBreak();
        return true;
    }
    if (name == "img") {
        image(attributes);
        return true;
    }
    if (block && breaksLines(name)) ensureLineBreak();
    if (kind & voidElement) return true;

    if (stack_.size() >= maxElementDepth) {
        ErrorInfo::set(error, TextFormatError::domain, TextFormatError::nestedTooDeeply,
                       "The HTML elements nest too deeply.");
        return false;
    }
    if (name == "table") {
        tables_.push_back({++tableCount_});
    } else if (name == "tr" && !tables_.empty()) {
        Table& table = tables_.back();
        table.row += table.hasRow ? 1 : 0;
        table.hasRow = true;
        table.nextColumn = 0;
    }
    stack_.push_back(makeElement(name, block, attributes));
    if (const auto open = openCounts_.find(name); open != openCounts_.end())
        ++open->second;
    else
        openCounts_.emplace(name, 1);
    if (name == "pre") skipNewline_ = true;
    return true;
}

void HTMLReader::endElement(std::string_view name) {
    if (name == "head") inHead_ = false;
    if (name == "br") { // </br> is read as <br>, as browsers do
        lineBreak();
        return;
    }
    const auto open = openCounts_.find(name);
    if (open == openCounts_.end() || open->second == 0) return;
    while (stack_.size() > 1) {
        const bool last = stack_.back().name == name;
        popElement();
        if (last) break;
    }
}

// Closes the innermost open `name` element unless a boundary element is nearer.
void HTMLReader::closeImplied(std::string_view name,
                              std::initializer_list<std::string_view> boundaries) {
    const auto open = openCounts_.find(name);
    if (open == openCounts_.end() || open->second == 0) return;
    for (std::size_t i = stack_.size(); i-- > 1;) {
        const std::string& current = stack_[i].name;
        if (std::find(boundaries.begin(), boundaries.end(), current) != boundaries.end()) return;
        if (current == name) {
            while (stack_.size() > i)
                popElement();
            return;
        }
    }
}

void HTMLReader::popElement() {
    const Element& element = stack_.back();
    if (element.block && breaksLines(element.name)) ensureLineBreak();
    if (std::string_view(element.name) == "table" && !tables_.empty()) tables_.pop_back();
    --openCounts_.find(element.name)->second;
    stack_.pop_back();
}

CSSStyle HTMLReader::computeStyle(std::string_view name, bool block, const Attributes& attributes) {
    const CSSStyle& parent = style();
    CSSStyle s = parent;
    if (block) s.spaceBefore = s.spaceAfter = 0; // margins are not inherited
    if (name == "b" || name == "strong" || name == "th") s.bold = true;
    if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn")
        s.italic = true;
    if (name == "u" || name == "ins") s.underline = LineStyle::single;
    if (name == "s" || name == "strike" || name == "del") s.strikethrough = LineStyle::single;
    if (name == "code" || name == "tt" || name == "kbd" || name == "samp" || name == "pre")
        s.fixedPitch = true;
    if (name == "pre") s.preservesWhitespace = true;
    if (name == "center") s.alignment = ParagraphStyle::Alignment::center;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        static constexpr std::array<double, 6> sizes = {24, 18, 14, 12, 10, 8};
        s.bold = true;
        s.pointSize = sizes[name[1] - '1'];
    }
    if (name == "table") s.cell.reset();
    if ((name == "td" || name == "th") && !tables_.empty()) {
        Table& table = tables_.back();
        s.cell = TextBlock::tableCell(table.number, table.row, table.nextColumn++);
    }
    if (name == "a") {
        if (const auto* href = findAttribute(attributes, "href")) {
            const std::string target(trimmingAsciiSpace(utf16ToUtf8(*href)));
            if (auto url = URL::parse(target))
                s.link = *url;
            else if (!target.empty())
                s.link = target;
        }
    }
    if (name == "font") {
        if (const auto* color = findAttribute(attributes, "color"))
            if (auto parsed = parseCSSColor(utf16ToUtf8(*color))) s.foreground = parsed->color;
        if (const auto* face = findAttribute(attributes, "face"))
            applyCSSDeclarations(s, parent, "font-family:" + utf16ToUtf8(*face), false);
        if (const auto* size = findAttribute(attributes, "size")) {
            static constexpr std::array<double, 7> pixels = {10, 13, 16, 18, 24, 32, 48};
            const int value = std::atoi(utf16ToUtf8(*size).c_str());
            if (value >= 1 && value <= 7) s.pointSize = pixels[value - 1] * 0.75;
        }
    }
    if (const auto* align = findAttribute(attributes, "align"); align && block)
        applyCSSDeclarations(s, parent, "text-align:" + utf16ToUtf8(*align), true);
    if (const auto* css = findAttribute(attributes, "style"))
        applyCSSDeclarations(s, parent, utf16ToUtf8(*css), block);
    return s;
}

// What an element's computed style depends on besides its table cell: the parent's style, its
// name and the attributes computeStyle() reads. Views into the start tag being read, so that
// looking a style up copies nothing.
struct StyleInputs {
    std::uint64_t parentId;
    std::string_view name;
    std::array<const std::u16string*, styleAttributeCount> values;
    std::size_t hash;
    std::size_t length; // of the name and values together
};

// The inputs of an element about to be made, with their hash for the style cache.
StyleInputs styleInputs(std::uint64_t parentId, std::string_view name,
                        const Attributes& attributes) {
    StyleInputs inputs{parentId, name, {}, 0, name.size()};
    for (std::size_t i = 0; i < styleAttributeCount; ++i) {
        inputs.values[i] = findAttribute(attributes, styleAttributeNames[i]);
        if (inputs.values[i]) inputs.length += inputs.values[i]->size();
    }
    const auto mix = [&](std::size_t value) {
        inputs.hash ^= value + 0x9e3779b97f4a7c15u + (inputs.hash << 6) + (inputs.hash >> 2);
    };
    mix(std::hash<std::uint64_t>{}(parentId));
    mix(std::hash<std::string_view>{}(name));
    for (const std::u16string* value : inputs.values)
        // A missing attribute and an empty one are told apart.
        mix(value ? std::hash<std::u16string_view>{}(*value) : 0x5bd1e995u);
    return inputs;
}

// Whether a cached style was computed from these very inputs (hashes may collide).
bool sameInputs(const StyleInputs& inputs, std::uint64_t parentId, std::string_view name,
                const std::array<bool, styleAttributeCount>& present,
                const std::array<std::u16string, styleAttributeCount>& values) {
    if (inputs.parentId != parentId || inputs.name != name) return false;
    for (std::size_t i = 0; i < styleAttributeCount; ++i) {
        if ((inputs.values[i] != nullptr) != present[i]) return false;
        if (inputs.values[i] && *inputs.values[i] != values[i]) return false;
    }
    return true;
}

Element HTMLReader::makeElement(std::string_view name, bool block, const Attributes& attributes) {
    constexpr std::size_t maxCachedStyles = 1024;
    constexpr std::size_t maxInputLength = 1024;
    // A cell's style names its place in the table, never the same twice.
    const bool cacheable = name != "td" && name != "th";
    const StyleInputs inputs =
        cacheable ? styleInputs(stack_.back().styleId, name, attributes) : StyleInputs{};
    const auto slot = cacheable ? styleSlots_.find(inputs.hash) : styleSlots_.end();
    if (slot != styleSlots_.end()) {
        const CachedStyle& cached = styleCache_[slot->second];
        if (sameInputs(inputs, cached.parentId, cached.name, cached.present, cached.values))
            return {std::string(name), block, cached.style, cached.attributes, cached.id};
    }
    auto computed = std::make_shared<const CSSStyle>(computeStyle(name, block, attributes));
    Element element{std::string(name), block, computed, shared(attributesOf(*computed)),
                    ++lastStyleId_};
    if (!cacheable || inputs.length > maxInputLength) return element;
    std::size_t index;
    if (slot != styleSlots_.end()) {
        index = slot->second; // the same hash for other inputs: these take its place
    } else {
        if (styleCache_.size() >= maxCachedStyles) {
            styleCache_.clear();
            styleSlots_.clear();
        }
        index = styleCache_.size();
        styleCache_.emplace_back();
        styleSlots_.emplace(inputs.hash, index);
    }
    CachedStyle& entry = styleCache_[index];
    entry.parentId = inputs.parentId;
    entry.name.assign(name);
    for (std::size_t i = 0; i < styleAttributeCount; ++i) {
        entry.present[i] = inputs.values[i] != nullptr;
        if (inputs.values[i])
            entry.values[i].assign(*inputs.values[i]);
        else
            entry.values[i].clear();
    }
    entry.style = element.style;
    entry.attributes = element.attributes;
    entry.id = element.styleId;
    return element;
}

// The same attributes as a copy that shares its values with the parent's or a recent
// element's, when one of them has these attributes.
TextAttributes HTMLReader::shared(TextAttributes attributes) {
    if (stack_.back().attributes == attributes) return stack_.back().attributes;
    for (const TextAttributes& recent : recentAttributes_)
        if (recent == attributes) return recent;
    if (recentAttributes_.size() == 8) recentAttributes_.erase(recentAttributes_.begin());
    recentAttributes_.push_back(attributes);
    return attributes;
}

TextAttributes HTMLReader::attributesOf(const CSSStyle& s) {
    TextAttributes attributes;
    if (s.family || s.pointSize > 0 || s.bold || s.italic || s.fixedPitch) {
        unsigned traits = 0;
        if (s.bold) traits |= Font::bold;
        if (s.italic) traits |= Font::italic;
        if (s.fixedPitch) traits |= Font::monospace;
        attributes.set(AttributeName::font, Font{s.family.value_or(""), s.pointSize, traits});
    }
    if (s.foreground) attributes.set(AttributeName::foregroundColor, *s.foreground);
    if (s.background) attributes.set(AttributeName::backgroundColor, *s.background);
    if (s.underlineColor && s.underline != LineStyle::none)
        attributes.set(AttributeName::underlineColor, *s.underlineColor);
    if (s.strokeColor) attributes.set(AttributeName::strokeColor, *s.strokeColor);
    if (s.underline != LineStyle::none) attributes.set(AttributeName::underlineStyle, s.underline);
    if (s.strikethrough != LineStyle::none)
        attributes.set(AttributeName::strikethroughStyle, s.strikethrough);
    if (s.link) attributes.set(AttributeName::link, *s.link);
    return attributes;
}

std::optional<ParagraphStyle> HTMLReader::paragraphStyle() const {
    const CSSStyle& s = style();
    ParagraphStyle paragraph;
    paragraph.alignment = s.alignment;
    paragraph.headIndent = s.leftIndent;
    paragraph.firstLineHeadIndent = s.leftIndent + s.textIndent;
    paragraph.tailIndent = s.rightIndent;
    paragraph.paragraphSpacingBefore = s.spaceBefore;
    paragraph.paragraphSpacing = s.spaceAfter;
    if (s.cell) paragraph.textBlocks = {*s.cell};
    if (paragraph == ParagraphStyle{}) return std::nullopt;
    return paragraph;
}

// Text from the document: most of it is ASCII, widened as it stands.
void HTMLReader::text(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        piece_.assign(utf8.begin(), utf8.end());
    else
        piece_ = utf8ToUtf16(utf8);
    text(std::u16string_view(piece_));
}

// Text as a browser lays it out: runs of white space become one space, dropped at the
// start of a line, unless the element keeps its white space.
void HTMLReader::text(std::u16string_view text) {
    if (!emitting()) return;
    const Element& element = stack_.back();
    if (element.style->preservesWhitespace) {
        if (std::exchange(skipNewline_, false) && !text.empty() && text[0] == u'\n')
            text.remove_prefix(1);
        if (!text.empty()) flushPendingSpace();
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t newline = std::min(text.find(u'\n', start), text.size());
            builder_.append(text.substr(start, newline - start), element.attributes);
            if (newline < text.size()) lineBreak();
            start = newline + 1;
        }
        return;
    }
    skipNewline_ = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isAsciiWhitespace(text[i])) continue;
        if (i > start) {
            flushPendingSpace();
            builder_.append(text.substr(start, i - start), element.attributes);
        }
        if (i < text.size() && !pendingSpace_) {
            pendingSpace_ = true;
            pendingSpaceAttributes_ = element.attributes;
        }
        start = i + 1;
    }
}

// Writes the space that collapsed white space before this point stands for, unless it
// would begin a line.
void HTMLReader::flushPendingSpace() {
    if (pendingSpace_ && builder_.length() > 0 && builder_.lastCharacter() != u'\n')
        builder_.append(u" ", pendingSpaceAttributes_);
    pendingSpace_ = false;
}

void HTMLReader::lineBreak() {
    pendingSpace_ = false;
    if (!emitting()) return;
    builder_.append(u"\n", stack_.back().attributes);
    builder_.endParagraph(paragraphStyle());
}

void HTMLReader::ensureLineBreak() {
    pendingSpace_ = false;
    if (builder_.length() > 0 && builder_.lastCharacter() != u'\n') lineBreak();
}

// Pictures the document carries itself, as data: URLs; nothing is ever fetched.
void HTMLReader::image(const Attributes& attributes) {
    if (!emitting()) return;
    const auto* source = findAttribute(attributes, "src");
    if (!source) return;
    std::string url;
    for (char c : utf16ToUtf8(*source))
        if (!isAsciiSpace(c)) url += c;
    std::string extension;
    std::string lowerPrefix = url.substr(0, 32);
    asciiLowercaseInPlace(lowerPrefix);
    if (lowerPrefix.rfind("data:image/png;base64,", 0) == 0)
        extension = "png";
    else if (lowerPrefix.rfind("data:image/jpeg;base64,", 0) == 0 ||
             lowerPrefix.rfind("data:image/jpg;base64,", 0) == 0)
        extension = "jpg";
    else
        return;
    auto contents = Data::fromBase64(url.substr(url.find(',') + 1));
    if (!contents || contents->empty()) return;
    std::string name = "image." + extension;
    if (const auto* alt = findAttribute(attributes, "alt")) {
        const std::string text = utf16ToUtf8(*alt);
        const std::size_t dot = text.rfind('.');
        std::string suffix = dot == std::string::npos ? "" : text.substr(dot + 1);
        asciiLowercaseInPlace(suffix);
        if (suffix == extension || (extension == "jpg" && suffix == "jpeg")) name = text;
    }
    flushPendingSpace();
    TextAttributes withAttachment = stack_.back().attributes;
    withAttachment.set(AttributeName::attachment, TextAttachment{name, *contents});
    builder_.append(std::u16string_view(&TextAttachment::character, 1), withAttachment);
}

} // namespace

std::optional<AttributedString> readHTML(const Data& data, ErrorInfo* error,
                                         const TextReadLimits& limits) {
    HTMLReader reader(decodeDocument(data.view()), limits);
    if (data.size() > limits.maxRichBytes) {
        systemLog("HTML data of " + std::to_string(data.size()) + " bytes is larger than " +
                  std::to_string(limits.maxRichBytes) + "; read as plain text");
        reader.readAsPlainText();
    }
    return reader.read(error);
}

namespace {

// The head reader's counterpart of findAttribute(), over its UTF-8 attributes.
std::optional<std::string> attributeValue(const HTMLHead::Attributes& attributes,
                                          std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return std::nullopt;
}

// The position of the end tag "</name" from `from` on, any case; npos when none.
std::size_t findEndTag(std::string_view source, std::size_t from, const std::string& name) {
    const std::string wanted = "</" + name;
    for (std::size_t search = source.find("</", from); search != std::string_view::npos;
         search = source.find("</", search + 2))
        if (lowerAscii(source.substr(search, wanted.size())) == wanted) return search;
    return std::string_view::npos;
}

} // namespace

std::optional<std::string> HTMLHead::meta(const std::string& key) const {
    const std::string wanted = asciiLowercased(key);
    for (const auto& element : metas) {
        auto property = attributeValue(element, "property");
        auto name = attributeValue(element, "name");
        if ((property && asciiLowercased(*property) == wanted) ||
            (name && asciiLowercased(*name) == wanted))
            return attributeValue(element, "content");
    }
    return std::nullopt;
}

std::optional<std::string> HTMLHead::linkWithRel(const std::string& rel) const {
    const std::string wanted = asciiLowercased(rel);
    for (const auto& element : links) {
        auto rels = attributeValue(element, "rel");
        auto href = attributeValue(element, "href");
        if (!rels || !href) continue;
        const std::string list = asciiLowercased(*rels);
        for (std::size_t start = 0; start < list.size();) {
            std::size_t end = list.find_first_of(" \t\n\f\r", start);
            if (end == std::string::npos) end = list.size();
            if (list.substr(start, end - start) == wanted) return href;
            start = end + 1;
        }
    }
    return std::nullopt;
}

HTMLHead readHTMLHead(const Data& data) {
    const Document document = decodeDocument(data.view());
    const std::string_view source = document.text();
    HTMLHead head;
    std::size_t position = 0;
    while (position < source.size()) {
        const std::size_t open = source.find('<', position);
        if (open == std::string_view::npos || open + 1 >= source.size()) break;
        position = open + 1;
        const char next = source[position];
        if (next == '!' || next == '?') {
            const bool comment = source.compare(open, 4, "<!--") == 0;
            const std::size_t end = comment ? source.find("-->", open + 4) : source.find('>', open);
            position = end == std::string_view::npos ? source.size() : end + (comment ? 3 : 1);
            continue;
        }
        if (next == '/') {
            ++position;
            if (readName(source, position) == "head") break;
            continue;
        }
        if (!isAsciiAlpha(next)) continue;
        const std::string name = readName(source, position);
        Attributes attributes;
        if (!readAttributes(source, position, attributes)) break;
        if (name == "body") break;
        auto converted = [&attributes] {
            HTMLHead::Attributes result;
            for (const auto& [key, value] : attributes)
                result.emplace_back(key, utf16ToUtf8(value));
            return result;
        };
        if (name == "meta") {
            head.metas.push_back(converted());
        } else if (name == "link") {
            head.links.push_back(converted());
        } else if (isDroppedRawText(name)) {
            const std::size_t end = findEndTag(source, position, name);
            if (name == "title" && !head.title) {
                const std::size_t stop = end == std::string_view::npos ? source.size() : end;
                std::string text =
                    utf16ToUtf8(decodeReferences(source.substr(position, stop - position)));
                std::string collapsed;
                for (char c : text) {
                    if (!isAsciiWhitespace(c))
                        collapsed += c;
                    else if (!collapsed.empty() && collapsed.back() != ' ')
                        collapsed += ' ';
                }
                if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
                if (!collapsed.empty()) head.title = collapsed;
            }
            position = end == std::string_view::npos ? source.size() : end;
        }
    }
    return head;
}

} // namespace platform
