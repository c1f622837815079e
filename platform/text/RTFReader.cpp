// The RTF reader of RichTextFormat.h: one pass over the bytes with an explicit stack of
// group states, no recursion.

#include "platform/base/ASCII.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/SystemLog.h"
#include "platform/text/AttributedStringBuilder.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/FontNames.h"
#include "platform/text/PerfectHash.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextDecoder.h"
#include "platform/text/TextFormatError.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// Group states kept; deeper groups (mail bodies stored as HTML in RTF nest thousands deep)
// share the deepest state and keep only their destination.
constexpr std::size_t maxGroupDepth = 10'000;

// Distinct character formats whose attributes are kept for reuse.
constexpr std::size_t maxCachedFormats = 4096;

// Where the text of a group goes.
enum class Destination {
    text,             // the document
    fontTable,        // font names
    colorTable,       // only the ";" separators matter
    fieldInstruction, // HYPERLINK "..."
    picture,          // hexadecimal picture data
    graphicName,      // the file name of a \NeXTGraphic attachment
    shapeName,        // the name of a shape property (\sn)
    ignored,          // text dropped, control words read: shape instructions, \upr's ANSI
    skip,             // a destination we don't keep
};

// A LineStyle value as the formats keep it.
std::int8_t lineStyle(std::int64_t style) {
    return static_cast<std::int8_t>(style);
}

// Every byte is a field, so the key below hashes and compares as five words.
struct CharacterFormat {
    int font = -1; // -1: the document's default font
    int halfPoints = 0;
    int foreground = -1; // colour table indexes; -1 or an automatic entry: none
    int background = -1;
    int underlineColor = -1;
    int strikethroughColor = -1;
    int strokeColor = -1;
    std::int8_t underline = LineStyle::none; // LineStyle values
    std::int8_t strikethrough = LineStyle::none;
    bool bold = false;
    bool italic = false;
    bool hidden = false;
    bool caps = false;
    std::int16_t unused = 0;

    bool operator==(const CharacterFormat&) const = default;
};

// What the attributes of text depend on: its format and the link of the field it is in.
struct FormatKey {
    CharacterFormat format;
    int link = -1; // in RTFReader::links_

    using Words = std::array<std::uint64_t, 5>;
    Words words() const {
        Words words;
        std::memcpy(words.data(), this, sizeof words);
        return words;
    }
    bool operator==(const FormatKey& other) const {
        const Words a = words();
        const Words b = other.words();
        return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]) | (a[4] ^ b[4])) == 0;
    }
    // Well mixed in its high half, where the format table takes its slot from.
    std::uint64_t hash() const {
        const Words w = words();
        const std::uint64_t h = (w[0] * 0x9E3779B97F4A7C15u) ^ (w[1] * 0xD6E8FEB86659FD93u) ^
                                (w[2] * 0xC2B2AE3D27D4EB4Fu) ^ (w[3] * 0x165667B19E3779F9u) ^
                                (w[4] * 0xFF51AFD7ED558CCDu);
        return (h ^ (h >> 29)) * 0x9E3779B97F4A7C15u;
    }
};
static_assert(sizeof(FormatKey) == sizeof(FormatKey::Words) &&
              std::has_unique_object_representations_v<FormatKey>);

// The paragraph properties a group sets; the style of a paragraph is made from them when it
// ends.
struct ParagraphFormat {
    struct {
        ParagraphStyle::Alignment alignment = ParagraphStyle::Alignment::natural;
        double lineSpacing = 0;
        double paragraphSpacingBefore = 0;
        double paragraphSpacing = 0;
    } style;
    int leftTwips = 0;
    int firstLineTwips = 0; // relative to leftTwips
    int rightTwips = 0;
    bool inTable = false;
};

struct Group {
    Destination destination = Destination::text;
    CharacterFormat characters;
    ParagraphFormat paragraph;
    int unicodeSkip = 1; // \uc: fallback characters that follow a \u
    int field = -1;      // index of the field this group is part of
    // Fields made inside this group end with it; so many fields are open at once, at most, as
    // groups nest.
    std::size_t fieldsAtOpen = 0;
    bool fieldResult = false;
    bool startsObject = false;                // this group began the picture or graphic it holds
    bool shapePicture = false;                // inside the value of a shape's "pib" property
    Destination uprOuter = Destination::text; // where \upr's Unicode form goes
};
// A group opens as a copy of the one around it, at every "{".
static_assert(std::is_trivially_copyable_v<Group>);

struct Parameter {
    bool present = false;
    int value = 0;
    int valueOr(int fallback) const { return present ? value : fallback; }
    bool isOn() const { return !present || value != 0; }
};

struct FontEntry {
    std::u16string name;
    bool named = false; // the name ended with ";"
    bool fixedPitch = false;
    int codePage = 0; // 0: the document's
};

struct ColorEntry {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool hasComponents = false;
};

struct Field {
    std::u16string instruction;
    int link = -1; // in RTFReader::links_, once the instruction names a link
};

enum class PictureKind { other, png, jpeg };

// Code page of an RTF \fcharset, or 0 for "the document's".
int codePageOfCharset(int charset) {
    static const std::map<int, int> pages = {
        {77, 10000}, {128, 932},  {129, 949},  {134, 936},  {136, 950},
        {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
        {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {255, 437},
    };
    const auto it = pages.find(charset);
    return it == pages.end() ? 0 : it->second;
}

// The target of a HYPERLINK field instruction: its first argument, with the anchor of a
// \l switch appended as a fragment. Other switches (\o tooltip, \t target frame) are
// skipped with their arguments.
std::optional<std::string> hyperlinkTarget(const std::string& instruction) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < instruction.size();) {
        const char c = instruction[i];
        if (isAsciiSpace(c)) {
            ++i;
        } else if (c == '"') {
            const std::size_t close = instruction.find('"', i + 1);
            const std::size_t end = close == std::string::npos ? instruction.size() : close;
            words.push_back(instruction.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < instruction.size() && !isAsciiSpace(instruction[end]))
                ++end;
            words.push_back(instruction.substr(i, end - i));
            i = end;
        }
    }
    if (words.empty()) return std::nullopt;
    const std::string keyword = asciiUppercased(words[0]);
    if (keyword != "HYPERLINK") return std::nullopt;
    std::string target;
    std::string anchor;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "\\l" && i + 1 < words.size()) {
            anchor = words[++i];
        } else if ((words[i] == "\\o" || words[i] == "\\t" || words[i] == "\\m") &&
                   i + 1 < words.size()) {
            ++i;
        } else if (words[i].rfind('\\', 0) != 0 && target.empty()) {
            target = words[i];
        }
    }
    if (!anchor.empty()) target += "#" + anchor;
    if (target.empty()) return std::nullopt;
    return target;
}

// Classes of the bytes the reader scans for, with one load per byte: those that spell a control
// word, and those that end a stretch of text.
enum : std::uint8_t { letterByte = 1, digitByte = 2, textEndByte = 3 };
constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = classes[c - 'a' + 'A'] = letterByte;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = digitByte;
    for (const unsigned char c : {'\\', '{', '}', '\r', '\n'})
        classes[c] = textEndByte;
    return classes;
}();
constexpr bool isControlLetter(char c) {
    return byteClasses[static_cast<unsigned char>(c)] == letterByte;
}
constexpr bool isControlDigit(char c) {
    return byteClasses[static_cast<unsigned char>(c)] == digitByte;
}
// A control, a group mark or a line break.
constexpr bool endsText(char c) {
    return byteClasses[static_cast<unsigned char>(c)] == textEndByte;
}

class RTFReader {
public:
    RTFReader(std::string_view data, const TextReadLimits& limits)
        : data_(data), limits_(limits), builder_(limits.maxRuns) {
        builder_.expectInput(data.size());
    }

    std::optional<AttributedString> read(ErrorInfo* error);

private:
    using Handler = void (*)(RTFReader&, Parameter);
    // What a control word does: null when the word is unknown, a null handler for a
    // destination whose group is skipped whole.
    static const Handler* findControlWord(std::string_view word);

    Group& group() { return stack_.back(); }

    void openGroup();
    void closeGroup();
    void readControl();
    void readControlSymbol(char first);
    void controlWord(std::string_view word, Parameter parameter);
    void controlSymbol(char symbol);
    void textByte(unsigned char byte);
    // Text bytes outside controls; `high` when one of them is not ASCII.
    void textBytes(std::string_view bytes, bool high);

    int codePage();
    void flushBytes() {
        if (!pendingBytes_.empty()) decodePendingBytes();
    }
    void decodePendingBytes();
    void emit(std::u16string_view units);
    void emit(char16_t unit) { emit(std::u16string_view(&unit, 1)); }
    const TextAttributes& attributes() { return format().attributes; }
    std::optional<ParagraphStyle> endingParagraphStyle(bool cell);
    void endParagraph(bool cell);
    void endCell() {
        endParagraph(true);
        ++column_;
    }
    void endRow() {
        ++row_;
        column_ = 0;
    }
    void finishObject(Destination closed, bool shapePicture);
    // The font or colour table changed: attributes made before are no longer right.
    void clearFormats() {
        if (formats_.empty()) return;
        formats_.clear();
        formatSlots_.assign(fewFormatSlots, {});
    }
    void setColorComponent(int& component, int value) {
        component = std::clamp(value, 0, 255);
        color_.hasComponents = true;
    }

    std::string_view data_;
    TextReadLimits limits_;
    std::size_t position_ = 0;
    std::vector<Group> stack_;
    // The destinations of the groups nested deeper than maxGroupDepth, innermost last.
    std::vector<Destination> deeperGroups_;
    AttributedStringBuilder builder_;

    int documentCodePage_ = 1252;
    int defaultFont_ = -1;
    std::map<int, TextDecoder> decoders_;
    std::string pendingBytes_;
    bool pendingHigh_ = false;      // pendingBytes_ holds a byte that is not ASCII
    std::vector<char16_t> widened_; // ASCII bytes as UTF-16, the buffer reused
    int pendingSkip_ = 0;           // \u fallback units still to drop
    bool starred_ = false;          // the previous control was "\*"
    bool dropPlaceholder_ = false;
    bool hiddenDropped_ = false; // hidden text was left out since the last visible text

    std::map<int, FontEntry> fonts_;
    int currentFont_ = -1; // the font table entry being read
    std::vector<std::optional<Color>> colors_;
    ColorEntry color_;
    std::vector<Field> fields_; // those of the open groups
    // Each distinct link once: documents link to a few targets from many fields, whose text
    // then shares one set of attributes.
    std::vector<AttributeValue> links_;
    std::unordered_map<std::string, int> linkIndexes_;

    PictureKind pictureKind_ = PictureKind::other;
    std::string pictureData_;
    int pictureNibble_ = -1;
    std::u16string graphicName_;
    std::u16string shapeName_;

    std::size_t tableNumber_ = 0;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool inTableRun_ = false;

    // Attributes by what they depend on: documents repeat a few formats, whose runs then
    // share one set of attributes. Cleared when the font or colour table changes.
    struct Format {
        TextAttributes attributes;
        std::uint32_t set = noSet; // in builder_, once text was appended with them
    };
    static constexpr std::uint32_t noSet = ~std::uint32_t(0);
    std::deque<Format> formats_; // stay where they are as more are added
    // formats_ by key, open addressed: the few formats of a document are found with a hash and
    // a comparison or two, as text that changes its format at every character asks for them.
    struct FormatSlot {
        FormatKey key;
        Format* format = nullptr; // in formats_; null: empty
    };
    static constexpr std::size_t fewFormatSlots = 64;
    std::vector<FormatSlot> formatSlots_ = std::vector<FormatSlot>(fewFormatSlots);
    Format& format();
    TextAttributes makeAttributes(const FormatKey& key);
    std::size_t freeFormatSlot(const FormatKey& key);
};

std::optional<AttributedString> RTFReader::read(ErrorInfo* error) {
    while (position_ < data_.size() && isAsciiSpace(data_[position_]))
        ++position_;
    if (data_.substr(position_, 5) != "{\\rtf") {
        ErrorInfo::set(error, TextFormatError::domain, TextFormatError::notThisFormat,
                       "The data is not RTF.");
        return std::nullopt;
    }
    if (data_.size() > limits_.maxRichBytes) {
        systemLog("RTF data of " + std::to_string(data_.size()) + " bytes is larger than " +
                  std::to_string(limits_.maxRichBytes) + "; read as plain text");
        builder_.dropAttributes();
    }
    std::optional<ParagraphStyle> lastStyle;
    while (position_ < data_.size()) {
        builder_.inputRead(position_);
        const char c = data_[position_];
        if (c == '\\') {
            readControl();
        } else if (c == '{') {
            ++position_;
            openGroup();
        } else if (c == '}') {
            ++position_;
            if (stack_.size() == 1 && deeperGroups_.empty()) {
                flushBytes();
                lastStyle = endingParagraphStyle(false);
                stack_.clear();
                break; // what follows the document's group is not part of it
            }
            closeGroup();
        } else if (c == '\r' || c == '\n') {
            ++position_;
        } else {
            // Text: every byte up to the next control, group mark or line break at once.
            const std::size_t start = position_;
            unsigned char high = 0;
            while (position_ < data_.size() && !endsText(data_[position_])) {
                high |= static_cast<unsigned char>(data_[position_]);
                ++position_;
            }
            textBytes(data_.substr(start, position_ - start), high >= 0x80);
        }
    }
    if (!stack_.empty()) {
        // Data on the clipboard may be cut short; what was read is still the text.
        flushBytes();
        lastStyle = endingParagraphStyle(false);
        systemLog("RTF data ends inside a group after " + std::to_string(data_.size()) +
                  " bytes; kept the text read so far");
    }
    if (builder_.isPlain() && data_.size() <= limits_.maxRichBytes)
        systemLog("RTF data holds more than " + std::to_string(limits_.maxRuns) +
                  " differently formatted runs; read as plain text");
    return std::move(builder_).build(lastStyle);
}

void RTFReader::openGroup() {
    flushBytes();
    pendingSkip_ = 0;
    starred_ = false;
    if (stack_.size() >= maxGroupDepth) {
        deeperGroups_.push_back(group().destination);
        return;
    }
    if (stack_.empty())
        stack_.emplace_back();
    else
        stack_.push_back(group()); // the vector copies the value before it grows
    group().startsObject = false;
    group().fieldsAtOpen = fields_.size();
}

void RTFReader::closeGroup() {
    flushBytes();
    pendingSkip_ = 0;
    starred_ = false;
    if (!deeperGroups_.empty()) {
        group().destination = deeperGroups_.back();
        deeperGroups_.pop_back();
        return;
    }
    // What the rest needs of the closed group, taken before it goes.
    const Group& top = stack_.back();
    const Destination closed = top.destination;
    const std::size_t fieldsAtOpen = top.fieldsAtOpen;
    const bool startsObject = top.startsObject;
    const bool shapePicture = top.shapePicture;
    stack_.pop_back();
    // Every open group took its field before this one opened.
    if (fields_.size() > fieldsAtOpen) fields_.resize(fieldsAtOpen);
    if (closed == Destination::fontTable && currentFont_ >= 0 &&
        group().destination != Destination::fontTable)
        currentFont_ = -1;
    if (closed == Destination::fontTable || closed == Destination::colorTable) clearFormats();
    if (startsObject) finishObject(closed, shapePicture);
}

void RTFReader::readControl() {
    ++position_; // the backslash
    if (position_ >= data_.size()) return;
    const char first = data_[position_];
    if (!isControlLetter(first)) {
        readControlSymbol(first);
        return;
    }
    const char* const end = data_.data() + data_.size();
    const char* p = data_.data() + position_ + 1;
    const char* const start = p - 1;
    while (p < end && isControlLetter(*p))
        ++p;
    const std::string_view word(start, std::size_t(p - start));
    bool negative = false;
    if (end - p > 1 && *p == '-' && isControlDigit(p[1])) {
        negative = true;
        ++p;
    }
    const char* const digits = p;
    long long value = 0;
    while (p < end && isControlDigit(*p)) {
        value = std::min(value * 10 + (*p - '0'), 1'000'000'000LL);
        ++p;
    }
    Parameter parameter;
    parameter.present = p != digits;
    parameter.value = static_cast<int>(negative ? -value : value);
    // Data cut inside a word: "\pa" of "\pard", "\u2" of "\u2014" or "\fi-" means nothing.
    if (p == end || (end - p == 1 && *p == '-')) {
        position_ = data_.size();
        return;
    }
    if (*p == ' ') ++p;
    position_ = std::size_t(p - data_.data());
    controlWord(word, parameter);
}

// A backslash and what follows it when that is no letter: an escaped byte or a symbol.
void RTFReader::readControlSymbol(char first) {
    ++position_;
    if (first == '\'') {
        // Data cut inside the escape: its one digit is no text.
        if (position_ + 1 >= data_.size()) position_ = data_.size();
        if (position_ + 1 < data_.size() && isAsciiHexDigit(data_[position_]) &&
            isAsciiHexDigit(data_[position_ + 1])) {
            textByte(static_cast<unsigned char>(asciiHexValue(data_[position_]) * 16 +
                                                asciiHexValue(data_[position_ + 1])));
            position_ += 2;
        }
        return;
    }
    controlSymbol(first);
}

void RTFReader::controlSymbol(char symbol) {
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        textByte(static_cast<unsigned char>(symbol));
        return;
    case '*':
        flushBytes();
        starred_ = true;
        return;
    case '\n':
    case '\r':
        controlWord("par", {});
        return;
    case '~':
        controlWord("nbsp", {});
        return;
    case '-':
        controlWord("shy", {});
        return;
    case '_':
        controlWord("nbhyphen", {});
        return;
    default:
        return; // \: (index subentry), \| (formula) and unknown symbols
    }
}

void RTFReader::textBytes(std::string_view bytes, bool high) {
    starred_ = false;
    // The first bytes may be the fallback of a \u.
    const std::size_t skipped = std::min<std::size_t>(std::size_t(pendingSkip_), bytes.size());
    pendingSkip_ -= static_cast<int>(skipped);
    bytes.remove_prefix(skipped);
    if (bytes.empty()) return;
    switch (group().destination) {
    case Destination::text:
        // ASCII with nothing gathered before it is the same text in every code page, and
        // goes to the document as it is (in pieces where long; uppercasing wants it whole).
        if (!high && pendingBytes_.empty() && !group().characters.caps) {
            std::array<char16_t, 64> units;
            while (!bytes.empty()) {
                const std::size_t count = std::min(bytes.size(), units.size());
                for (std::size_t i = 0; i < count; ++i)
                    units[i] = static_cast<unsigned char>(bytes[i]);
                bytes.remove_prefix(count);
                emit(std::u16string_view(units.data(), count));
            }
            return;
        }
        [[fallthrough]];
    case Destination::fieldInstruction:
    case Destination::graphicName:
    case Destination::shapeName:
        pendingBytes_.append(bytes);
        pendingHigh_ = pendingHigh_ || high;
        return;
    default:
        for (const char byte : bytes)
            textByte(static_cast<unsigned char>(byte));
        return;
    }
}

void RTFReader::textByte(unsigned char byte) {
    starred_ = false;
    if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
    }
    switch (group().destination) {
    case Destination::text:
    case Destination::fieldInstruction:
    case Destination::graphicName:
    case Destination::shapeName:
        pendingBytes_.push_back(static_cast<char>(byte));
        pendingHigh_ = pendingHigh_ || byte >= 0x80;
        return;
    case Destination::fontTable:
        if (byte == ';') {
            flushBytes();
            if (currentFont_ >= 0) fonts_[currentFont_].named = true;
        } else {
            pendingBytes_.push_back(static_cast<char>(byte));
            pendingHigh_ = pendingHigh_ || byte >= 0x80;
        }
        return;
    case Destination::colorTable:
        if (byte == ';') {
            colors_.push_back(color_.hasComponents ? std::optional<Color>(Color(
                                                         color_.red / 255.0, color_.green / 255.0,
                                                         color_.blue / 255.0))
                                                   : std::nullopt);
            color_ = {};
        }
        return;
    case Destination::picture:
        if (isAsciiHexDigit(static_cast<char>(byte))) {
            const int nibble = asciiHexValue(static_cast<char>(byte));
            if (pictureNibble_ < 0) {
                pictureNibble_ = nibble;
            } else {
                pictureData_.push_back(static_cast<char>(pictureNibble_ * 16 + nibble));
                pictureNibble_ = -1;
            }
        }
        return;
    case Destination::ignored:
    case Destination::skip:
        return;
    }
}

// The code page of text in the current group: its font's charset, else the document's.
int RTFReader::codePage() {
    if (group().destination == Destination::fontTable) {
        const auto it = fonts_.find(currentFont_);
        if (it != fonts_.end() && it->second.codePage) return it->second.codePage;
        return documentCodePage_;
    }
    const int font = group().characters.font >= 0 ? group().characters.font : defaultFont_;
    const auto it = fonts_.find(font);
    if (it != fonts_.end() && it->second.codePage) return it->second.codePage;
    return documentCodePage_;
}

// Decodes the bytes gathered since the last control, in the code page they were written in
// (every control that could change the code page flushes first).
void RTFReader::decodePendingBytes() {
    // Text between controls is mostly ASCII, which every code page of RTF keeps as it is.
    if (!pendingHigh_ && pendingBytes_.size() <= 64) {
        // A few characters between controls, the most usual: widened on the stack.
        std::array<char16_t, 64> units;
        const std::size_t count = pendingBytes_.size();
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<unsigned char>(pendingBytes_[i]);
        pendingBytes_.clear();
        emit(std::u16string_view(units.data(), count));
        return;
    }
    if (!pendingHigh_) {
        widened_.resize(pendingBytes_.size());
        std::copy(pendingBytes_.begin(), pendingBytes_.end(), widened_.begin());
        pendingBytes_.clear();
        emit(std::u16string_view(widened_.data(), widened_.size()));
        return;
    }
    pendingHigh_ = false;
    const int page = codePage();
    auto decoder = decoders_.find(page);
    if (decoder == decoders_.end()) {
        // Documents use a few code pages; a flood of made-up ones must not pile up converters.
        if (decoders_.size() >= 16) decoders_.clear();
        decoder = decoders_.emplace(page, TextDecoder::forCodePage(page)).first;
    }
    std::u16string units;
    decoder->second.decode(pendingBytes_, units);
    pendingBytes_.clear();
    emit(units);
}

void RTFReader::emit(std::u16string_view units) {
    Group& current = group();
    switch (current.destination) {
    case Destination::text:
        // A hidden paragraph mark still ends its line, so the lines around stay apart.
        if (current.characters.hidden && units != u"\n") {
            hiddenDropped_ = hiddenDropped_ || !units.empty();
            return;
        }
        // Hidden text between two spaces leaves one of them: "visible {\v secret} text".
        if (std::exchange(hiddenDropped_, false) && !units.empty() && units[0] == u' ' &&
            builder_.lastCharacter() == u' ')
            units.remove_prefix(1);
        if (dropPlaceholder_ && !units.empty()) {
            dropPlaceholder_ = false;
            if (units[0] == u'\u00AC' || units[0] == TextAttachment::character)
                units.remove_prefix(1);
        }
        if (current.characters.caps && !units.empty()) {
            builder_.append(utf8ToUtf16(uppercased(utf16ToUtf8(units))), attributes());
            return;
        }
        if (!units.empty()) {
            Format& format = this->format();
            if (format.set == noSet) format.set = builder_.setIndex(format.attributes);
            builder_.append(units, format.set);
        }
        return;
    case Destination::fontTable:
        if (currentFont_ >= 0 && !fonts_[currentFont_].named)
            fonts_[currentFont_].name.append(units);
        return;
    case Destination::fieldInstruction:
        if (current.field >= 0) fields_[current.field].instruction.append(units);
        return;
    case Destination::graphicName:
        graphicName_.append(units);
        return;
    case Destination::shapeName:
        if (shapeName_.size() < 64) shapeName_.append(units);
        return;
    default:
        return;
    }
}

// The format of text in the current group.
RTFReader::Format& RTFReader::format() {
    const Group& current = group();
    FormatKey key{current.characters, -1};
    if (current.fieldResult && current.field >= 0) key.link = fields_[current.field].link;
    const std::size_t mask = formatSlots_.size() - 1;
    for (std::size_t i = (key.hash() >> 32) & mask; formatSlots_[i].format; i = (i + 1) & mask)
        if (formatSlots_[i].key == key) return *formatSlots_[i].format;
    TextAttributes attributes = makeAttributes(key);
    if (formats_.size() >= maxCachedFormats) clearFormats();
    if ((formats_.size() + 1) * 2 > formatSlots_.size()) {
        // At most half the slots taken, so a search ends soon at an empty one.
        std::vector<FormatSlot> slots = std::exchange(formatSlots_, {});
        formatSlots_.resize(slots.size() * 2);
        for (const FormatSlot& slot : slots)
            if (slot.format) formatSlots_[freeFormatSlot(slot.key)] = slot;
    }
    formats_.push_back({std::move(attributes)});
    formatSlots_[freeFormatSlot(key)] = {key, &formats_.back()};
    return formats_.back();
}

std::size_t RTFReader::freeFormatSlot(const FormatKey& key) {
    const std::size_t mask = formatSlots_.size() - 1;
    std::size_t i = (key.hash() >> 32) & mask;
    while (formatSlots_[i].format)
        i = (i + 1) & mask;
    return i;
}

TextAttributes RTFReader::makeAttributes(const FormatKey& key) {
    const CharacterFormat& format = key.format;
    TextAttributes result;
    const int fontIndex = format.font >= 0 ? format.font : defaultFont_;
    if (fontIndex >= 0 || format.halfPoints > 0 || format.bold || format.italic) {
        Font font;
        const auto entry = fonts_.find(fontIndex);
        if (entry != fonts_.end()) {
            font = fontFromName(utf16ToUtf8(entry->second.name));
            if (entry->second.fixedPitch) font.traits |= Font::monospace;
        }
        font.pointSize = format.halfPoints / 2.0;
        if (format.bold) font.traits |= Font::bold;
        if (format.italic) font.traits |= Font::italic;
        result.set(AttributeName::font, font);
    }
    const auto setColor = [&](std::string_view name, int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < colors_.size() && colors_[index])
            result.set(name, *colors_[index]);
    };
    setColor(AttributeName::foregroundColor, format.foreground);
    setColor(AttributeName::backgroundColor, format.background);
    setColor(AttributeName::underlineColor, format.underlineColor);
    setColor(AttributeName::strikethroughColor, format.strikethroughColor);
    setColor(AttributeName::strokeColor, format.strokeColor);
    if (format.underline != LineStyle::none)
        result.set(AttributeName::underlineStyle, std::int64_t{format.underline});
    if (format.strikethrough != LineStyle::none)
        result.set(AttributeName::strikethroughStyle, std::int64_t{format.strikethrough});
    if (key.link >= 0) result.set(AttributeName::link, links_[key.link]);
    return result;
}

// The style of the paragraph that ends here: the current paragraph properties, and the
// table cell when the paragraph is in a table. Table, row and column numbers count from
// the cells' own marks, since the row definitions of the many RTF dialects differ.
std::optional<ParagraphStyle> RTFReader::endingParagraphStyle(bool cell) {
    const ParagraphFormat& format = group().paragraph;
    ParagraphStyle style;
    style.alignment = format.style.alignment;
    style.lineSpacing = format.style.lineSpacing;
    style.paragraphSpacingBefore = format.style.paragraphSpacingBefore;
    style.paragraphSpacing = format.style.paragraphSpacing;
    style.headIndent = format.leftTwips / 20.0;
    style.firstLineHeadIndent = (format.leftTwips + format.firstLineTwips) / 20.0;
    style.tailIndent = format.rightTwips / 20.0;
    if (format.inTable || cell) {
        if (!inTableRun_) {
            ++tableNumber_;
            row_ = column_ = 0;
            inTableRun_ = true;
        }
        style.textBlocks = {TextBlock::tableCell(tableNumber_, row_, column_)};
    } else {
        inTableRun_ = false;
    }
    if (style == ParagraphStyle{}) return std::nullopt;
    return style;
}

void RTFReader::endParagraph(bool cell) {
    emit(u'\n');
    builder_.endParagraph(endingParagraphStyle(cell));
}

// A picture or attached graphic is complete: it becomes one attachment character in the
// text around it.
void RTFReader::finishObject(Destination closed, bool shapePicture) {
    if (group().destination != Destination::text && !shapePicture) return;
    if (group().characters.hidden) return;
    TextAttachment attachment;
    if (closed == Destination::picture) {
        if (pictureKind_ == PictureKind::other || pictureData_.empty()) return;
        attachment.fileName = pictureKind_ == PictureKind::png ? "image.png" : "image.jpg";
        attachment.contents = Data::fromString(pictureData_);
        pictureData_.clear();
    } else {
        std::string name = utf16ToUtf8(graphicName_);
        while (!name.empty() && platform::isAsciiSpace(name.back()))
            name.pop_back();
        attachment.fileName = std::move(name);
        dropPlaceholder_ = true; // Cocoa follows the graphic with a placeholder character
    }
    TextAttributes withAttachment = attributes();
    withAttachment.set(AttributeName::attachment, std::move(attachment));
    builder_.append(std::u16string_view(&TextAttachment::character, 1), withAttachment);
}

void RTFReader::controlWord(std::string_view word, Parameter parameter) {
    flushBytes();
    const bool starred = std::exchange(starred_, false);
    if (word == "bin") {
        // Raw bytes follow; they are picture data or skipped, never parsed.
        const std::size_t count =
            std::min<std::size_t>(std::max(parameter.value, 0), data_.size() - position_);
        if (group().destination == Destination::picture)
            pictureData_.append(data_.substr(position_, count));
        position_ += count;
        return;
    }
    if (group().destination == Destination::skip) return;
    if (pendingSkip_ > 0 && word != "u") {
        --pendingSkip_; // a control word standing in as the fallback of a \u
        return;
    }
    const Handler* handler = findControlWord(word);
    if (handler && *handler)
        (*handler)(*this, parameter);
    else if (starred || handler)
        group().destination = Destination::skip;
}

const RTFReader::Handler* RTFReader::findControlWord(std::string_view word) {
    using R = RTFReader;
    using P = Parameter;
    static constexpr auto table = makePerfectHashTable(std::to_array<NamedValue<Handler>>({
        // Document
        {"ansicpg", [](R& r, P p) { r.documentCodePage_ = p.valueOr(1252); }},
        {"mac", [](R& r, P) { r.documentCodePage_ = 10000; }},
        {"pc", [](R& r, P) { r.documentCodePage_ = 437; }},
        {"pca", [](R& r, P) { r.documentCodePage_ = 850; }},
        {"deff",
         [](R& r, P p) {
             r.defaultFont_ = p.valueOr(-1);
             r.clearFormats();
         }},
        // Destinations
        {"fonttbl", [](R& r, P) { r.group().destination = Destination::fontTable; }},
        {"colortbl", [](R& r, P) { r.group().destination = Destination::colorTable; }},
        {"shppict", [](R&, P) {}}, // a picture for programs that know shapes: read it
        // A floating shape: only the picture of its "pib" property is read.
        {"shpinst", [](R& r, P) { r.group().destination = Destination::ignored; }},
        {"sn",
         [](R& r, P) {
             r.group().destination = Destination::shapeName;
             r.shapeName_.clear();
         }},
        {"sv",
         [](R& r, P) {
             const bool picture = r.shapeName_ == u"pib";
             r.group().destination = picture ? Destination::ignored : Destination::skip;
             r.group().shapePicture = picture;
         }},
        // \upr{ANSI form}{\*\ud{Unicode form}}: the Unicode form is read.
        {"upr",
         [](R& r, P) {
             r.group().uprOuter = r.group().destination;
             r.group().destination = Destination::ignored;
         }},
        {"ud",
         [](R& r, P) {
             if (r.group().destination == Destination::ignored)
                 r.group().destination = r.group().uprOuter;
         }},
        {"field",
         [](R& r, P) {
             r.fields_.push_back({});
             r.group().field = static_cast<int>(r.fields_.size()) - 1;
             r.group().fieldResult = false;
         }},
        {"fldinst",
         [](R& r, P) {
             r.group().destination =
                 r.group().field >= 0 ? Destination::fieldInstruction : Destination::skip;
         }},
        {"fldrslt",
         [](R& r, P) {
             Group& g = r.group();
             if (g.field < 0) return;
             g.fieldResult = true;
             Field& field = r.fields_[g.field];
             if (field.link >= 0) return;
             if (auto target = hyperlinkTarget(utf16ToUtf8(field.instruction))) {
                 const auto [known, added] =
                     r.linkIndexes_.try_emplace(*target, static_cast<int>(r.links_.size()));
                 if (added) {
                     if (auto url = URL::parse(*target))
                         r.links_.emplace_back(*url);
                     else
                         r.links_.emplace_back(*target);
                 }
                 field.link = known->second;
             }
         }},
        {"pict",
         [](R& r, P) {
             r.group().destination = Destination::picture;
             r.group().startsObject = true;
             r.pictureKind_ = PictureKind::other;
             r.pictureData_.clear();
             r.pictureNibble_ = -1;
         }},
        {"pngblip", [](R& r, P) { r.pictureKind_ = PictureKind::png; }},
        {"jpegblip", [](R& r, P) { r.pictureKind_ = PictureKind::jpeg; }},
        {"NeXTGraphic",
         [](R& r, P) {
             r.group().destination = Destination::graphicName;
             r.group().startsObject = true;
             r.graphicName_.clear();
         }},
        // Font and colour tables
        {"f",
         [](R& r, P p) {
             if (r.group().destination == Destination::fontTable) {
                 r.currentFont_ = p.valueOr(0);
                 r.fonts_[r.currentFont_] = {};
             } else {
                 r.group().characters.font = p.valueOr(-1);
             }
         }},
        {"fcharset",
         [](R& r, P p) {
             if (r.currentFont_ >= 0)
                 r.fonts_[r.currentFont_].codePage = codePageOfCharset(p.value);
         }},
        {"cpg",
         [](R& r, P p) {
             if (r.currentFont_ >= 0) r.fonts_[r.currentFont_].codePage = p.value;
         }},
        {"fmodern",
         [](R& r, P) {
             if (r.currentFont_ >= 0) r.fonts_[r.currentFont_].fixedPitch = true;
         }},
        {"fprq",
         [](R& r, P p) {
             if (r.currentFont_ >= 0 && p.value == 1) r.fonts_[r.currentFont_].fixedPitch = true;
         }},
        {"red", [](R& r, P p) { r.setColorComponent(r.color_.red, p.value); }},
        {"green", [](R& r, P p) { r.setColorComponent(r.color_.green, p.value); }},
        {"blue", [](R& r, P p) { r.setColorComponent(r.color_.blue, p.value); }},
        // Character formatting
        {"plain", [](R& r, P) { r.group().characters = {}; }},
        {"fs",
         [](R& r, P p) { r.group().characters.halfPoints = std::clamp(p.valueOr(24), 0, 32767); }},
        {"b", [](R& r, P p) { r.group().characters.bold = p.isOn(); }},
        {"i", [](R& r, P p) { r.group().characters.italic = p.isOn(); }},
        {"v", [](R& r, P p) { r.group().characters.hidden = p.isOn(); }},
        {"caps", [](R& r, P p) { r.group().characters.caps = p.isOn(); }},
        {"ul",
         [](R& r, P p) {
             r.group().characters.underline = lineStyle(p.isOn() ? LineStyle::single : LineStyle::none);
         }},
        {"ulnone", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::none); }},
        {"uld", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"uldash", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"uldashd", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"uldashdd", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"ulw", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"ulwave", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"uldb", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::doubleLine); }},
        {"ulth", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ulldash", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::single); }},
        {"ulthldash", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ulthdashd", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ulthdashdd", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ulhwave", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ululdbwave", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::doubleLine); }},
        {"ulthd", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ulthdash", [](R& r, P) { r.group().characters.underline = lineStyle(LineStyle::thick); }},
        {"ulc", [](R& r, P p) { r.group().characters.underlineColor = p.valueOr(-1); }},
        {"strike",
         [](R& r, P p) {
             r.group().characters.strikethrough = lineStyle(p.isOn() ? LineStyle::single : LineStyle::none);
         }},
        {"striked",
         [](R& r, P p) {
             r.group().characters.strikethrough =
                 lineStyle(p.isOn() ? LineStyle::doubleLine : LineStyle::none);
         }},
        {"strikec", [](R& r, P p) { r.group().characters.strikethroughColor = p.valueOr(-1); }},
        {"strokec", [](R& r, P p) { r.group().characters.strokeColor = p.valueOr(-1); }},
        {"cf", [](R& r, P p) { r.group().characters.foreground = p.valueOr(-1); }},
        {"cb", [](R& r, P p) { r.group().characters.background = p.valueOr(-1); }},
        {"chcbpat", [](R& r, P p) { r.group().characters.background = p.valueOr(-1); }},
        {"highlight", [](R& r, P p) { r.group().characters.background = p.valueOr(-1); }},
        {"uc", [](R& r, P p) { r.group().unicodeSkip = std::clamp(p.valueOr(1), 0, 10); }},
        {"u",
         [](R& r, P p) {
             if (!p.present) return;
             r.emit(static_cast<char16_t>(p.value < 0 ? p.value + 65536 : p.value));
             r.pendingSkip_ = r.group().unicodeSkip;
         }},
        // Paragraph formatting
        {"pard", [](R& r, P) { r.group().paragraph = {}; }},
        {"ql",
         [](R& r, P) { r.group().paragraph.style.alignment = ParagraphStyle::Alignment::left; }},
        {"qr",
         [](R& r, P) { r.group().paragraph.style.alignment = ParagraphStyle::Alignment::right; }},
        {"qc",
         [](R& r, P) { r.group().paragraph.style.alignment = ParagraphStyle::Alignment::center; }},
        {"qj",
         [](R& r,
            P) { r.group().paragraph.style.alignment = ParagraphStyle::Alignment::justified; }},
        {"qd",
         [](R& r,
            P) { r.group().paragraph.style.alignment = ParagraphStyle::Alignment::justified; }},
        {"qnatural",
         [](R& r, P) { r.group().paragraph.style.alignment = ParagraphStyle::Alignment::natural; }},
        {"li", [](R& r, P p) { r.group().paragraph.leftTwips = p.value; }},
        {"fi", [](R& r, P p) { r.group().paragraph.firstLineTwips = p.value; }},
        {"ri", [](R& r, P p) { r.group().paragraph.rightTwips = p.value; }},
        {"sb",
         [](R& r, P p) { r.group().paragraph.style.paragraphSpacingBefore = p.value / 20.0; }},
        {"sa", [](R& r, P p) { r.group().paragraph.style.paragraphSpacing = p.value / 20.0; }},
        {"slleading", [](R& r, P p) { r.group().paragraph.style.lineSpacing = p.value / 20.0; }},
        {"intbl", [](R& r, P) { r.group().paragraph.inTable = true; }},
        {"itap", [](R& r, P p) { r.group().paragraph.inTable = p.valueOr(1) > 0; }},
        // Breaks and special characters
        {"par", [](R& r, P) { r.endParagraph(false); }},
        {"sect", [](R& r, P) { r.endParagraph(false); }},
        {"cell", [](R& r, P) { r.endCell(); }},
        {"nestcell", [](R& r, P) { r.endCell(); }},
        {"row", [](R& r, P) { r.endRow(); }},
        {"nestrow", [](R& r, P) { r.endRow(); }},
        {"line", [](R& r, P) { r.emit(u'\u2028'); }},
        {"page", [](R& r, P) { r.emit(u'\f'); }},
        {"tab", [](R& r, P) { r.emit(u'\t'); }},
        {"nbsp", [](R& r, P) { r.emit(u'\u00A0'); }},
        {"shy", [](R& r, P) { r.emit(u'\u00AD'); }},
        {"nbhyphen", [](R& r, P) { r.emit(u'\u2011'); }},
        {"emdash", [](R& r, P) { r.emit(u'\u2014'); }},
        {"endash", [](R& r, P) { r.emit(u'\u2013'); }},
        {"emspace", [](R& r, P) { r.emit(u'\u2003'); }},
        {"enspace", [](R& r, P) { r.emit(u'\u2002'); }},
        {"qmspace", [](R& r, P) { r.emit(u'\u2005'); }},
        {"bullet", [](R& r, P) { r.emit(u'\u2022'); }},
        {"lquote", [](R& r, P) { r.emit(u'\u2018'); }},
        {"rquote", [](R& r, P) { r.emit(u'\u2019'); }},
        {"ldblquote", [](R& r, P) { r.emit(u'\u201C'); }},
        {"rdblquote", [](R& r, P) { r.emit(u'\u201D'); }},
        {"zwj", [](R& r, P) { r.emit(u'\u200D'); }},
        {"zwnj", [](R& r, P) { r.emit(u'\u200C'); }},
        {"zwbo", [](R& r, P) { r.emit(u'\u200B'); }},
        {"ltrmark", [](R& r, P) { r.emit(u'\u200E'); }},
        {"rtlmark", [](R& r, P) { r.emit(u'\u200F'); }},
        // Destinations whose groups are skipped whole
        {"info", nullptr},
        {"stylesheet", nullptr},
        {"header", nullptr},
        {"headerl", nullptr},
        {"headerr", nullptr},
        {"headerf", nullptr},
        {"footer", nullptr},
        {"footerl", nullptr},
        {"footerr", nullptr},
        {"footerf", nullptr},
        {"footnote", nullptr},
        {"annotation", nullptr},
        {"nonshppict", nullptr},
        {"xe", nullptr},
        {"tc", nullptr},
        {"txe", nullptr},
        {"rxe", nullptr},
        {"filetbl", nullptr},
        {"revtbl", nullptr},
        {"listtable", nullptr},
        {"listoverridetable", nullptr},
        {"themedata", nullptr},
        {"colorschememapping", nullptr},
        {"latentstyles", nullptr},
        {"datastore", nullptr},
        {"xmlnstbl", nullptr},
        {"rsidtbl", nullptr},
        {"generator", nullptr},
        {"pgdsctbl", nullptr},
        {"template", nullptr},
        {"userprops", nullptr},
        {"docvar", nullptr},
        {"shprslt", nullptr}, // a shape's fallback picture; its own picture is read from "pib"
        {"nonesttables", nullptr},
        {"objdata", nullptr},
        {"pn", nullptr},
        {"ftnsep", nullptr},
        {"ftnsepc", nullptr},
        {"aftnsep", nullptr},
        {"aftnsepc", nullptr},
        {"expandedcolortbl", nullptr},
    }));
    return table.find(word);
}

} // namespace

std::optional<AttributedString> readRTF(const Data& data, ErrorInfo* error,
                                        const TextReadLimits& limits) {
    return RTFReader(data.view(), limits).read(error);
}

} // namespace platform
