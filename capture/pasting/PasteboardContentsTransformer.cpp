/*
 * Turns a clipping's stored pasteboard items into the items written when pasting, applying the
 * settings held in values_. Settings are set one by one or, after
 * bindTransformValuesToUserDefaults, follow the user-defaults keys in the bindings table; a change
 * that affects output calls onChange_. pasteboardItemsTransformedFromContents hands each item to a
 * text, image, HTML or pass-through path. With no text transformation on, text and HTML items are
 * written as stored, plus plain text or RTF; otherwise writtenText runs transformText and writes
 * the result, optionally attaching a file through fileAttacher_.
 */
#include "capture/pasting/PasteboardContentsTransformer.h"

#include "capture/clipboard/AttributedRichText.h"
#include "capture/clipboard/PasteboardTypeLists.h"
#include "capture/clipboard/StringPlainText.h"
#include "foundation/text/AttributedStringAttributes.h"
#include "foundation/text/AttributedStringCase.h"
#include "foundation/text/AttributedStringLines.h"
#include "foundation/text/StringExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/CharacterSet.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/UniformTypes.h"
#include "platform/text/Utf16.h"

#include <array>
#include <utility>

namespace {

// The types never written go in every case; a caller's filter can only hold back more.
PasteboardContentsTransformer::TypeFilter
withTypesNeverWritten(const PasteboardContentsTransformer::TypeFilter& avoidWriting) {
    // The caller's filter is copied into the closure and may be empty, in which case only the
    // never-written types are held back.
    return [avoidWriting](const std::string& type) {
        return OV::shouldAvoidWritingDataType(type) || (avoidWriting && avoidWriting(type));
    };
}

using Transformer = PasteboardContentsTransformer;

// One setting that follows a user-defaults key: a switch or a text.
struct Binding {
    // Property name, as userDefaultsMapping reports it.
    const char* property;
    // User-defaults key whose value the setting follows.
    const char* key;
    // Each row sets exactly one of these two members; takeValueOfKey calls whichever is set.
    void (Transformer::*setSwitch)(bool);
    void (Transformer::*setText)(const std::optional<std::string>&);
};

// In the order the settings are declared.
const std::array<Binding, 18> bindings{{
    {"insertsSeparator", "InsertSeparator", &Transformer::setInsertsSeparator, nullptr},
    {"prependsName", "PrependName", &Transformer::setPrependsName, nullptr},
    {"prependsText", "PrependText", &Transformer::setPrependsText, nullptr},
    {"appendsText", "AppendText", &Transformer::setAppendsText, nullptr},
    {"makesUppercase", "MakeUppercase", &Transformer::setMakesUppercase, nullptr},
    {"makesLowercase", "MakeLowercase", &Transformer::setMakesLowercase, nullptr},
    {"capitalizesWords", "CapitalizeWords", &Transformer::setCapitalizesWords, nullptr},
    {"stripsAllWhitespaces", "StripAllWhitespaces", &Transformer::setStripsAllWhitespaces, nullptr},
    {"stripsSurroundingWhitespaces", "StripSurroundingWhitespaces",
     &Transformer::setStripsSurroundingWhitespaces, nullptr},
    {"makesSingleLine", "MakeSingleLine", &Transformer::setMakesSingleLine, nullptr},
    {"removesEmptyLines", "RemoveEmptyLines", &Transformer::setRemovesEmptyLines, nullptr},
    {"stripsTextFormats", "StripTextFormats", &Transformer::setStripsTextFormats, nullptr},
    {"attachesTextFile", "AttachTextFile", &Transformer::setAttachesTextFile, nullptr},
    {"attachesImageFile", "AttachImageFile", &Transformer::setAttachesImageFile, nullptr},
    {"separatorText", "InsertSeparatorText", nullptr, &Transformer::setSeparatorText},
    {"prefix", "PrependTextPrefix", nullptr, &Transformer::setPrefix},
    {"suffix", "AppendTextSuffix", nullptr, &Transformer::setSuffix},
    {"attachImageFileUTI", "AttachImageFileUTI", nullptr, &Transformer::setAttachImageFileUTI},
}};

// The case keys that exclude one another.
const std::array<std::pair<const char*, std::array<const char*, 2>>, 3> exclusiveCaseKeys{{
    {"MakeUppercase", {"MakeLowercase", "CapitalizeWords"}},
    {"MakeLowercase", {"MakeUppercase", "CapitalizeWords"}},
    {"CapitalizeWords", {"MakeUppercase", "MakeLowercase"}},
}};

// Lets std::visit take one lambda per alternative of TextObject.
template <class... Forms> struct Overloaded : Forms... { using Forms::operator()...; };
// clang 14 deduces no aggregate template arguments without a guide.
template <class... Forms> Overloaded(Forms...) -> Overloaded<Forms...>;

// `plain` of a plain text, `rich` of a rich one.
template <class Plain, class Rich>
TextObject transformed(const TextObject& text, Plain plain, Rich rich) {
    // The result keeps the input's alternative: a string stays plain, an attributed string stays
    // rich.
    return std::visit(Overloaded{
                          [&](const std::string& string) -> TextObject { return plain(string); },
                          [&](const platform::AttributedString& attributed) -> TextObject {
                              return rich(attributed);
                          },
                      },
                      text);
}

// An edit of rich text, on a copy; plain text goes through it too, so both agree on lines.
TextObject editedCopy(const TextObject& text, void (*edit)(platform::AttributedString&)) {
    // Plain text is wrapped in an attribute-free attributed string for the edit and turned back
    // into a string, so both kinds share one line rule.
    return transformed(
        text,
        [&](const std::string& string) {
            platform::AttributedString attributed(string);
            edit(attributed);
            return attributed.string();
        },
        [&](platform::AttributedString attributed) {
            edit(attributed);
            return attributed;
        });
}

// Nothing and "" both count as empty.
bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

} // namespace

// MARK: Creation

PasteboardContentsTransformer::PasteboardContentsTransformer(
    std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::shared_ptr<PasteboardContentsTransformer> PasteboardContentsTransformer::create() {
    // The shared standard user defaults.
    return create(platform::UserDefaults::standardShared());
}

std::shared_ptr<PasteboardContentsTransformer>
PasteboardContentsTransformer::create(std::shared_ptr<platform::UserDefaults> defaults) {
    return std::shared_ptr<PasteboardContentsTransformer>(
        new PasteboardContentsTransformer(std::move(defaults)));
}

std::shared_ptr<PasteboardContentsTransformer> PasteboardContentsTransformer::unboundCopy() const {
    // Values and file attacher are copied; observers and change callback are not, so the copy
    // ignores later defaults changes and calls no one.
    auto copy = create(defaults_);
    copy->values_ = values_;
    copy->fileAttacher_ = fileAttacher_;
    return copy;
}

const std::vector<std::pair<std::string, std::string>>&
PasteboardContentsTransformer::userDefaultsMapping() {
    // Built once, in table order: 14 switches, then 4 texts.
    static const auto mapping = [] {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& binding : bindings)
            pairs.emplace_back(binding.property, binding.key);
        return pairs;
    }();
    return mapping;
}

// MARK: Setters

void PasteboardContentsTransformer::changed() const {
    if (onChange_) onChange_();
}

// Shared setter for switches: no change returns before anything, including clearOthers; a change
// stores the value, runs clearOthers if given, then calls onChange_.
void PasteboardContentsTransformer::setSwitch(
    bool Values::*field, bool on, void (PasteboardContentsTransformer::*clearOthers)()) {
    if (values_.*field == on) return;
    values_.*field = on;
    if (clearOthers) (this->*clearOthers)();
    changed();
}

void PasteboardContentsTransformer::setText(std::optional<std::string> Values::*field,
                                            const std::optional<std::string>& text, bool isOn) {
    // Equal text returns early; otherwise the text is stored, but onChange_ runs only when its
    // switch is on, since an unused text changes no output.
    if (values_.*field == text) return;
    values_.*field = text;
    if (isOn) changed();
}

void PasteboardContentsTransformer::setInsertsSeparator(bool on) {
    setSwitch(&Values::insertsSeparator, on);
}
void PasteboardContentsTransformer::setPrependsName(bool on) {
    setSwitch(&Values::prependsName, on);
}
void PasteboardContentsTransformer::setPrependsText(bool on) {
    setSwitch(&Values::prependsText, on);
}
void PasteboardContentsTransformer::setAppendsText(bool on) {
    setSwitch(&Values::appendsText, on);
}
void PasteboardContentsTransformer::setMakesUppercase(bool on) {
    // The case switches pass a routine that clears the other two, so at most one case switch is on
    // after a change made here.
    setSwitch(&Values::makesUppercase, on, &PasteboardContentsTransformer::makesUppercaseOnly);
}
void PasteboardContentsTransformer::setMakesLowercase(bool on) {
    setSwitch(&Values::makesLowercase, on, &PasteboardContentsTransformer::makesLowercaseOnly);
}
void PasteboardContentsTransformer::setCapitalizesWords(bool on) {
    setSwitch(&Values::capitalizesWords, on, &PasteboardContentsTransformer::capitalizesWordsOnly);
}
void PasteboardContentsTransformer::setStripsAllWhitespaces(bool on) {
    setSwitch(&Values::stripsAllWhitespaces, on);
}
void PasteboardContentsTransformer::setStripsSurroundingWhitespaces(bool on) {
    setSwitch(&Values::stripsSurroundingWhitespaces, on);
}
void PasteboardContentsTransformer::setMakesSingleLine(bool on) {
    setSwitch(&Values::makesSingleLine, on);
}
void PasteboardContentsTransformer::setRemovesEmptyLines(bool on) {
    setSwitch(&Values::removesEmptyLines, on);
}
void PasteboardContentsTransformer::setStripsTextFormats(bool on) {
    setSwitch(&Values::stripsTextFormats, on);
}
void PasteboardContentsTransformer::setAttachesTextFile(bool on) {
    setSwitch(&Values::attachesTextFile, on);
}
void PasteboardContentsTransformer::setAttachesImageFile(bool on) {
    setSwitch(&Values::attachesImageFile, on);
}

void PasteboardContentsTransformer::setSeparatorText(const std::optional<std::string>& text) {
    // A separator text only matters while insertsSeparator is on.
    setText(&Values::separatorText, text, values_.insertsSeparator);
}
void PasteboardContentsTransformer::setPrefix(const std::optional<std::string>& text) {
    setText(&Values::prefix, text, values_.prependsText);
}
void PasteboardContentsTransformer::setSuffix(const std::optional<std::string>& text) {
    setText(&Values::suffix, text, values_.appendsText);
}
void PasteboardContentsTransformer::setAttachImageFileUTI(const std::optional<std::string>& type) {
    // The image type only matters while attachesImageFile is on.
    setText(&Values::attachImageFileUTI, type, values_.attachesImageFile);
}

void PasteboardContentsTransformer::makesUppercaseOnly() {
    values_.makesLowercase = values_.capitalizesWords = false;
}
void PasteboardContentsTransformer::makesLowercaseOnly() {
    values_.makesUppercase = values_.capitalizesWords = false;
}
void PasteboardContentsTransformer::capitalizesWordsOnly() {
    values_.makesUppercase = values_.makesLowercase = false;
}

// MARK: Derived values

std::optional<std::string> PasteboardContentsTransformer::separatorTextToInsert() const {
    // Off gives nothing; on passes separatorText as stored, even when empty or unset.
    return values_.insertsSeparator ? values_.separatorText : std::nullopt;
}

bool PasteboardContentsTransformer::addsPrefix() const {
    // The switch alone isn't enough; an empty or unset prefix adds nothing.
    return values_.prependsText && isNonEmpty(values_.prefix);
}

bool PasteboardContentsTransformer::addsSuffix() const {
    return values_.appendsText && isNonEmpty(values_.suffix);
}

int PasteboardContentsTransformer::textTransformationCount() const {
    // Twelve switches; insertsSeparator is not among them. Example: prependsText on with prefix ""
    // plus makesUppercase counts 1, because addsPrefix() is false.
    const bool switches[] = {values_.prependsName,
                             addsPrefix(),
                             values_.makesUppercase,
                             values_.makesLowercase,
                             values_.capitalizesWords,
                             values_.stripsAllWhitespaces,
                             values_.stripsSurroundingWhitespaces,
                             values_.makesSingleLine,
                             values_.removesEmptyLines,
                             values_.stripsTextFormats,
                             addsSuffix(),
                             values_.attachesTextFile};
    int count = 0;
    for (bool on : switches)
        count += on;
    return count;
}

int PasteboardContentsTransformer::imageTransformationCount() const {
    // attachesImageFile is the only image transformation.
    return values_.attachesImageFile ? 1 : 0;
}

int PasteboardContentsTransformer::transformationCount() const {
    return textTransformationCount() + imageTransformationCount();
}

// MARK: Settings

void PasteboardContentsTransformer::takeValueOfKey(std::size_t index) {
    // Callers pass an index below bindings.size().
    const auto& binding = bindings[index];
    if (binding.setSwitch)
        (this->*binding.setSwitch)(defaults_->boolForKey(binding.key));
    else
        (this->*binding.setText)(defaults_->stringForKey(binding.key));
}

void PasteboardContentsTransformer::keepCaseKeysExclusive(const std::string& key) {
    // Only turning a case key on acts: MakeLowercase set to true writes false to MakeUppercase and
    // CapitalizeWords, whose own observers then take those values.
    for (const auto& [caseKey, others] : exclusiveCaseKeys)
        if (key == caseKey && defaults_->boolForKey(key))
            for (const char* other : others)
                defaults_->set(other, false);
}

void PasteboardContentsTransformer::bindTransformValuesToUserDefaults() {
    // Dropping earlier observers keeps a second binding from watching each key twice.
    observers_.clear();
    for (std::size_t index = 0; index < bindings.size(); ++index) {
        // The current value is taken first, so the settings match the defaults before any change
        // arrives.
        takeValueOfKey(index);
        // The observers die with the transformer, so `this` outlives them.
        observers_.push_back(
            defaults_->addObserver(bindings[index].key, [this, index](const std::string& key) {
                // A text key's value also passes through keepCaseKeysExclusive, which ignores keys
                // outside the case table.
                takeValueOfKey(index);
                keepCaseKeysExclusive(key);
            }));
    }
}

void PasteboardContentsTransformer::addSuffix(const std::string& text) {
    // Appends to the current suffix only while appendsText is on and a suffix exists: suffix "a",
    // on, addSuffix("b") gives "ab"; off gives "b", and turning the switch on then calls
    // onChange_.
    setSuffix(values_.appendsText && values_.suffix ? *values_.suffix + text : text);
    setAppendsText(true);
}

void PasteboardContentsTransformer::turnOffTransformations() {
    // With nothing counted as on, nothing changes and onChange_ isn't called.
    if (transformationCount() == 0) return;
    // The callback is detached while every switch goes off, so the changes call it once, at the
    // end, instead of once each.
    auto onChange = std::exchange(onChange_, {});
    for (const auto& binding : bindings)
        if (binding.setSwitch) (this->*binding.setSwitch)(false);
    onChange_ = std::move(onChange);
    changed();
}

// MARK: Transforming

TextObject PasteboardContentsTransformer::transformText(TextObject text,
                                                        const std::optional<std::string>& name,
                                                        const PlainTextGetter& getPlainText) const {
    // Formats are stripped first so every later step works on plain text; the caller's plain text
    // is preferred over the attributed string's own characters.
    if (values_.stripsTextFormats)
        if (const auto* attributed = std::get_if<platform::AttributedString>(&text)) {
            auto plain = getPlainText ? getPlainText() : std::nullopt;
            text = plain ? std::move(*plain) : attributed->string();
        }
    // The name and a newline come before the case and whitespace steps, which change them too.
    // Example: name "Note", text " hi ", uppercase, trim and prefix "> " give "NOTE\n hi ",
    // "NOTE\n HI ", "NOTE\n HI", then "> NOTE\n HI".
    if (name) text = prependText(text, *name + "\n");
    // Only one case step runs; uppercase wins over lowercase, which wins over capitalizing.
    if (values_.makesUppercase)
        text = uppercaseText(text);
    else if (values_.makesLowercase)
        text = lowercaseText(text);
    else if (values_.capitalizesWords)
        text = capitalizeText(text);
    if (values_.makesSingleLine) text = makeTextSingleLine(text);
    if (values_.removesEmptyLines) text = removeEmptyLinesOfText(text);
    if (values_.stripsAllWhitespaces) text = removeWhitespaceAndNewlines(text);
    if (values_.stripsSurroundingWhitespaces) text = trimText(text);
    // Prefix and suffix come last, so their own whitespace and case stay as typed.
    if (addsPrefix()) text = prependText(text, *values_.prefix);
    if (addsSuffix()) text = appendText(text, *values_.suffix);
    return text;
}

std::vector<platform::PasteboardItem>
PasteboardContentsTransformer::pasteboardItemsTransformedFromContents(
    PasteboardContents& contents, const TypeFilter& avoidWriting) {
    std::vector<platform::PasteboardItem> written;
    // A clipping without a wrapper gives no items; items whose path returns nothing are left out.
    if (auto wrapper = contents.itemsWrapper())
        for (const auto& item : wrapper->items())
            if (auto pasteboardItem =
                    pasteboardItemTransformedFromItem(*item, contents, avoidWriting))
                written.push_back(std::move(*pasteboardItem));
    return written;
}

std::optional<platform::PasteboardItem>
PasteboardContentsTransformer::pasteboardItemTransformedFromItem(PasteboardContentsItem& item,
                                                                 PasteboardContents& contents,
                                                                 const TypeFilter& avoidWriting) {
    // Paths are tried in order: avoided items, text, image, HTML alone, then the item as stored
    // minus filtered types.
    if (item.shouldAvoidOutput()) return std::nullopt;
    if (item.isTextBasedItem())
        return pasteboardItemTransformedFromTextBasedItem(item, contents, avoidWriting);
    if (item.isImageBasedItem())
        return pasteboardItemTransformedFromImageBasedItem(item, contents, avoidWriting);
    if (auto html = readTextOfHTMLAlone(item))
        return pasteboardItemTransformedFromHTMLItem(item, contents, std::move(*html),
                                                     avoidWriting);
    return item.pasteboardItemWithoutSomeTypes(withTypesNeverWritten(avoidWriting));
}

std::optional<platform::PasteboardItem>
PasteboardContentsTransformer::pasteboardItemTransformedFromTextBasedItem(
    PasteboardContentsItem& item, PasteboardContents& contents, const TypeFilter& avoidWriting) {
    // Image settings aren't counted here; only text transformations make a text item be rewritten.
    if (textTransformationCount() == 0) {
        const auto avoided = withTypesNeverWritten(avoidWriting);
        auto written = item.pasteboardItemWithoutSomeTypes(avoided);
        // Called with the combined filter, so RTF made from HTML honors both the caller's filter
        // and the never-written types.
        addRTFOfHTML(written, avoided);
        // Rich text alone (RTF without its plain text): its words for the receivers that take
        // only plain text.
        const std::string plainType{platform::kUTTypeUTF8PlainText};
        // Added only when no UTF-8 plain text is written and the type isn't avoided; rich text of
        // attachments alone adds nothing.
        if (!written.dataForType(plainType) && !avoided(plainType))
            if (const auto rich = item.readAttributedString())
                if (std::string plain = plainTextOfRichText(*rich); !plain.empty())
                    written.setDataForType(platform::Data::fromString(plain), plainType);
        return written;
    }
    auto text = item.readText();
    // A link stands in for missing text; an item with neither is dropped from the output.
    if (!text) text = item.readLink();
    if (!text) return std::nullopt;
    // The plain-text getter is only called when stripsTextFormats removes the formats.
    return writtenText(item, contents, std::move(*text), [&] { return item.readString(); });
}

// Trimmed: the white space at its ends is the markup's (a paragraph's end, say).
std::optional<platform::AttributedString>
PasteboardContentsTransformer::readTextOfHTMLAlone(PasteboardContentsItem& item) {
    // Only items that read as no kind at all are taken as HTML alone.
    if (item.readKinds() != 0) return std::nullopt;
    const auto html = item.readDataOfType(std::string(platform::kUTTypeHTML));
    if (!html || html->empty()) return std::nullopt;
    auto text = platform::readHTML(*html);
    if (!text) return std::nullopt;
    *text = OV::attributedStringByTrimmingCharactersInSet(
        *text, platform::CharacterSet::whitespaceAndNewlines());
    // HTML whose text is only blanks or attachments gives nothing, so the item falls through to
    // the pass-through path.
    if (plainTextOfRichText(*text).empty()) return std::nullopt;
    return text;
}

// Pictures are no plain text.
std::string
PasteboardContentsTransformer::plainTextOfRichText(const platform::AttributedString& text) {
    std::u16string units(text.utf16());
    // Each attachment is one UTF-16 unit in the string, removed before converting to UTF-8.
    std::erase(units, char16_t(platform::TextAttachment::character));
    return platform::utf16ToUtf8(units);
}

std::optional<platform::PasteboardItem>
PasteboardContentsTransformer::pasteboardItemTransformedFromHTMLItem(
    PasteboardContentsItem& item, PasteboardContents& contents, platform::AttributedString text,
    const TypeFilter& avoidWriting) {
    // Computed once: written beside the HTML, or handed to the text path as the text without
    // formats.
    std::string plain = plainTextOfRichText(text);
    if (textTransformationCount() == 0) {
        // As stored, with the text beside it for the receivers that take only plain text, and
        // its RTF for those that read RTF before HTML.
        const auto avoided = withTypesNeverWritten(avoidWriting);
        auto written = item.pasteboardItemWithoutSomeTypes(avoided);
        const std::string plainType{platform::kUTTypeUTF8PlainText};
        const std::string rtfType{platform::kUTTypeRTF};
        // The text and the RTF are each written unless the filters avoid their type, replacing any
        // data stored under it.
        if (!avoided(plainType))
            written.setDataForType(platform::Data::fromString(plain), plainType);
        if (!avoided(rtfType)) written.setDataForType(platform::writeRTF(text), rtfType);
        return written;
    }
    // Stripping formats here yields the HTML's own plain text, not the string of the parsed rich
    // text.
    return writtenText(item, contents, TextObject(std::move(text)),
                       [&plain] { return std::optional<std::string>(plain); });
}

std::optional<platform::PasteboardItem>
PasteboardContentsTransformer::writtenText(PasteboardContentsItem& item,
                                           PasteboardContents& contents, TextObject text,
                                           const PlainTextGetter& getPlainText) {
    std::optional<std::string> name;
    if (values_.prependsName) {
        auto wrapper = contents.itemsWrapper();
        auto items = wrapper ? wrapper->items() : PasteboardContentsItemsWrapper::Items{};
        // Only the clipping's first item gets the name, so a clipping of several items is named
        // once.
        if (!items.empty() && items.front().get() == &item) name = contents.name();
    }
    auto result = transformText(std::move(text), name, getPlainText);
    // Written as the clipboard writes a text of that kind: rich text as RTF with its plain
    // text beside it.
    auto written = std::visit(
        Overloaded{
            [](const std::string& plain) { return OV::StringPlainText(plain).nativeObject(); },
            [](const platform::AttributedString& rich) {
                return OV::AttributedRichText(rich).nativeObject();
            },
        },
        result);
    // A text file is attached only when an attacher is set and the item isn't already a file.
    if (values_.attachesTextFile && fileAttacher_ && !item.readFileURL())
        fileAttacher_->attachTextFileToItem(written, result, contents);
    return written;
}

// A browser's copy is HTML beside its plain text. Word processors that read RTF before HTML
// (AbiWord) take this RTF, made from the HTML as the rows read it: a heading stays a bold,
// large heading, where their own reading of the browser's HTML would give body text.
void PasteboardContentsTransformer::addRTFOfHTML(platform::PasteboardItem& written,
                                                 const TypeFilter& avoidWriting) {
    const std::string rtfType{platform::kUTTypeRTF};
    // Existing RTF is kept, and an avoided RTF type means nothing is added.
    if (avoidWriting(rtfType) || written.dataForType(rtfType)) return;
    const auto html = written.dataForType(platform::kUTTypeHTML);
    if (!html || html->empty()) return;
    // HTML that parses to empty text adds no RTF.
    if (const auto text = platform::readHTML(*html); text && !text->empty())
        written.setDataForType(platform::writeRTF(*text), rtfType);
}

std::optional<platform::PasteboardItem>
PasteboardContentsTransformer::pasteboardItemTransformedFromImageBasedItem(
    PasteboardContentsItem& item, PasteboardContents& contents, const TypeFilter& avoidWriting) {
    // The image item is written as stored; image settings never change its data.
    auto written = item.pasteboardItemWithoutSomeTypes(withTypesNeverWritten(avoidWriting));
    // As with text, a file is attached only when an attacher is set and the item has no file URL;
    // the stored image type is passed as is.
    if (values_.attachesImageFile && fileAttacher_ && !item.readFileURL())
        fileAttacher_->attachImageFileOfBitmapUTI(values_.attachImageFileUTI.value_or(""), item,
                                                  contents, written);
    return written;
}

// MARK: Text helpers

TextObject PasteboardContentsTransformer::prependText(const TextObject& text,
                                                      const std::string& prefix) {
    return transformed(
        text, [&](const std::string& string) { return prefix + string; },
        [&](platform::AttributedString attributed) {
            // The prefix is inserted without attributes, at the start of the rich text.
            attributed.insert(platform::AttributedString(prefix), 0);
            return attributed;
        });
}

TextObject PasteboardContentsTransformer::appendText(const TextObject& text,
                                                     const std::string& suffix) {
    return transformed(
        text, [&](const std::string& string) { return string + suffix; },
        [&](platform::AttributedString attributed) {
            // The suffix is appended without attributes, at the end of the rich text.
            attributed.append(platform::AttributedString(suffix));
            return attributed;
        });
}

TextObject PasteboardContentsTransformer::uppercaseText(const TextObject& text) {
    return transformed(
        text, [](const std::string& string) { return platform::uppercased(string); },
        [](const platform::AttributedString& attributed) {
            return OV::uppercaseAttributedString(attributed);
        });
}

TextObject PasteboardContentsTransformer::lowercaseText(const TextObject& text) {
    return transformed(
        text, [](const std::string& string) { return platform::lowercased(string); },
        [](const platform::AttributedString& attributed) {
            return OV::lowercaseAttributedString(attributed);
        });
}

TextObject PasteboardContentsTransformer::capitalizeText(const TextObject& text) {
    return transformed(
        text, [](const std::string& string) { return platform::capitalized(string); },
        [](const platform::AttributedString& attributed) {
            return OV::capitalizedAttributedString(attributed);
        });
}

TextObject PasteboardContentsTransformer::removeWhitespaceAndNewlines(const TextObject& text) {
    const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
    return transformed(
        text,
        [&](const std::string& string) { return OV::stringWithoutCharactersInSet(string, blanks); },
        [&](const platform::AttributedString& attributed) {
            return OV::attributedStringWithoutCharactersInSet(attributed, blanks);
        });
}

TextObject PasteboardContentsTransformer::trimText(const TextObject& text) {
    const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
    return transformed(
        text,
        [&](const std::string& string) {
            // Plain text is trimmed through an attributed string, so plain and rich text lose the
            // same characters.
            return OV::attributedStringByTrimmingCharactersInSet(platform::AttributedString(string),
                                                                 blanks)
                .string();
        },
        [&](const platform::AttributedString& attributed) {
            return OV::attributedStringByTrimmingCharactersInSet(attributed, blanks);
        });
}

TextObject PasteboardContentsTransformer::makeTextSingleLine(const TextObject& text) {
    // Rich and plain text go through the same line edit.
    return editedCopy(text, &OV::makeSingleLine);
}

TextObject PasteboardContentsTransformer::removeEmptyLinesOfText(const TextObject& text) {
    return editedCopy(text, &OV::removeEmptyLines);
}
