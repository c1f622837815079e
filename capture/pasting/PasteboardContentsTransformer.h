#pragma once

#include "model/PasteboardContentsFileAttacher.h"
#include "model/PasteboardContentsItem.h"
#include "platform/base/ObserverToken.h"
#include "platform/desktop/PasteboardItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class UserDefaults;
} // namespace platform

class PasteboardContents;

// What happens to a clipping on its way to the pasteboard: formats stripped, the clipping's
// name put first, case changed, lines joined, empty lines and white space removed, a prefix
// and a suffix added, a text or image file attached. The switches mirror the user's settings once
// bindTransformValuesToUserDefaults() has run; the batch paster works on unbound copies.
// It also holds the separator that goes between clippings pasted together.
//
//     auto transformer = PasteboardContentsTransformer::create(defaults);
//     transformer->bindTransformValuesToUserDefaults();
//     pasteboard->writeObjects(transformer->pasteboardItemsTransformedFromContents(*clipping));
//
// The steps of transformText() always run in one order (see there), so a prefix or suffix
// keeps its own white space whatever the stripping switches say.
//
// Main thread only: the setters and the defaults observers run there.
class PasteboardContentsTransformer {
public:
    using PlainTextGetter = std::function<std::optional<std::string>()>;
    using TypeFilter = std::function<bool(const std::string&)>;

    static std::shared_ptr<PasteboardContentsTransformer>
    create(std::shared_ptr<platform::UserDefaults> defaults);
    // On the standard defaults.
    static std::shared_ptr<PasteboardContentsTransformer> create();
    // A transformer with every switch and text and the file attacher of this one, bound to
    // nothing and calling no onChange.
    std::shared_ptr<PasteboardContentsTransformer> unboundCopy() const;

    PasteboardContentsTransformer(const PasteboardContentsTransformer&) = delete;
    PasteboardContentsTransformer& operator=(const PasteboardContentsTransformer&) = delete;

    // MARK: Switches and texts (a setter given the value it has does nothing)

    bool insertsSeparator() const { return values_.insertsSeparator; }
    void setInsertsSeparator(bool on);
    bool prependsName() const { return values_.prependsName; }
    void setPrependsName(bool on);
    bool prependsText() const { return values_.prependsText; }
    void setPrependsText(bool on);
    bool appendsText() const { return values_.appendsText; }
    void setAppendsText(bool on);
    // The three case switches exclude one another: setting any of them clears the others.
    bool makesUppercase() const { return values_.makesUppercase; }
    void setMakesUppercase(bool on);
    bool makesLowercase() const { return values_.makesLowercase; }
    void setMakesLowercase(bool on);
    bool capitalizesWords() const { return values_.capitalizesWords; }
    void setCapitalizesWords(bool on);
    bool stripsAllWhitespaces() const { return values_.stripsAllWhitespaces; }
    void setStripsAllWhitespaces(bool on);
    bool stripsSurroundingWhitespaces() const { return values_.stripsSurroundingWhitespaces; }
    void setStripsSurroundingWhitespaces(bool on);
    bool makesSingleLine() const { return values_.makesSingleLine; }
    void setMakesSingleLine(bool on);
    bool removesEmptyLines() const { return values_.removesEmptyLines; }
    void setRemovesEmptyLines(bool on);
    bool stripsTextFormats() const { return values_.stripsTextFormats; }
    void setStripsTextFormats(bool on);
    bool attachesTextFile() const { return values_.attachesTextFile; }
    void setAttachesTextFile(bool on);
    bool attachesImageFile() const { return values_.attachesImageFile; }
    void setAttachesImageFile(bool on);

    // The text setters call onChange only while their switch is on.
    const std::optional<std::string>& separatorText() const { return values_.separatorText; }
    void setSeparatorText(const std::optional<std::string>& text);
    const std::optional<std::string>& prefix() const { return values_.prefix; }
    void setPrefix(const std::optional<std::string>& text);
    const std::optional<std::string>& suffix() const { return values_.suffix; }
    void setSuffix(const std::optional<std::string>& text);
    // The type identifier of the bitmap format an attached image file takes.
    const std::optional<std::string>& attachImageFileUTI() const {
        return values_.attachImageFileUTI;
    }
    void setAttachImageFileUTI(const std::optional<std::string>& type);

    // Writes the files that attachesTextFile and attachesImageFile ask for; without one,
    // nothing is attached.
    const std::shared_ptr<PasteboardContentsFileAttacher>& fileAttacher() const {
        return fileAttacher_;
    }
    void setFileAttacher(std::shared_ptr<PasteboardContentsFileAttacher> attacher) {
        fileAttacher_ = std::move(attacher);
    }

    // Called after a setting changes.
    const std::function<void()>& onChange() const { return onChange_; }
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    // Property name → user-defaults key, for every setting that follows the defaults.
    static const std::vector<std::pair<std::string, std::string>>& userDefaultsMapping();

    // Each clears the other two case switches, without onChange.
    void makesUppercaseOnly();
    void makesLowercaseOnly();
    void capitalizesWordsOnly();

    // MARK: Derived values

    // The separator while inserting one is on, else nullopt.
    std::optional<std::string> separatorTextToInsert() const;
    bool addsPrefix() const;
    bool addsSuffix() const;
    // The switches on that change text (the separator doesn't count), and those on that
    // change images.
    int textTransformationCount() const;
    int imageTransformationCount() const;
    int transformationCount() const;

    // MARK: Settings

    // Every setting of userDefaultsMapping() takes the value of its key now and whenever it
    // changes; a removed key turns a switch off and a text to nothing. Turning one case key
    // on in the defaults turns the two others off there too. Ends when the transformer goes.
    void bindTransformValuesToUserDefaults();

    // The suffix becomes `text`, after the current suffix when appending is on; appending
    // is turned on.
    void addSuffix(const std::string& text);
    // Every switch off, the separator's too; onChange is called once, when something was on.
    void turnOffTransformations();

    // MARK: Transforming

    // In this order: formats stripped (to `getPlainText`'s text, else the text's own
    // characters), the name and a line break put first, the case changed, lines joined,
    // empty lines removed, all white space removed, white space trimmed at both ends, the
    // prefix and the suffix added. Each step runs only while its switch is on; a rich text
    // stays rich, its characters keeping their attributes.
    TextObject transformText(TextObject text, const std::optional<std::string>& name,
                             const PlainTextGetter& getPlainText = {}) const;

    // The items to write for the clipping, in its items' order; an item that is never
    // written, or a text item without text, gives none. The types never written
    // (OV::shouldAvoidWritingDataType) always go; `avoidWriting` names more.
    std::vector<platform::PasteboardItem>
    pasteboardItemsTransformedFromContents(PasteboardContents& contents,
                                           const TypeFilter& avoidWriting = {});
    std::optional<platform::PasteboardItem>
    pasteboardItemTransformedFromItem(PasteboardContentsItem& item, PasteboardContents& contents,
                                      const TypeFilter& avoidWriting = {});
    // A text item's transformed text, written as a text alone (the item's other types go),
    // with a text file when one is asked for and the item names no file; untouched while no
    // text switch is on, but for the RTF of its HTML and the plain text of its rich text
    // where it has none.
    std::optional<platform::PasteboardItem>
    pasteboardItemTransformedFromTextBasedItem(PasteboardContentsItem& item,
                                               PasteboardContents& contents,
                                               const TypeFilter& avoidWriting = {});
    // An item of HTML alone (a browser or `xclip -t text/html` may offer nothing else): its
    // text as the queue row reads it, transformed as any rich text. Untouched while no text
    // switch is on, but for the plain text and the RTF of it beside the HTML, so that a
    // receiver of plain text only (a text editor, a terminal) gets the words the row shows.
    std::optional<platform::PasteboardItem> pasteboardItemTransformedFromHTMLItem(
        PasteboardContentsItem& item, PasteboardContents& contents, platform::AttributedString text,
        const TypeFilter& avoidWriting = {});
    // The text of an item that holds HTML and nothing else the rows read as text, a link,
    // a picture or a file; nothing for other items and for HTML without words.
    static std::optional<platform::AttributedString>
    readTextOfHTMLAlone(PasteboardContentsItem& item);
    // Adds the RTF of the item's HTML, where it has HTML and no RTF.
    static void addRTFOfHTML(platform::PasteboardItem& written, const TypeFilter& avoidWriting);
    // With an image file when one is asked for and the item names no file.
    std::optional<platform::PasteboardItem>
    pasteboardItemTransformedFromImageBasedItem(PasteboardContentsItem& item,
                                                PasteboardContents& contents,
                                                const TypeFilter& avoidWriting = {});

    // MARK: Text helpers (plain text stays plain, rich text rich)

    static TextObject prependText(const TextObject& text, const std::string& prefix);
    static TextObject appendText(const TextObject& text, const std::string& suffix);
    static TextObject uppercaseText(const TextObject& text);
    static TextObject lowercaseText(const TextObject& text);
    static TextObject capitalizeText(const TextObject& text);
    static TextObject removeWhitespaceAndNewlines(const TextObject& text);
    static TextObject trimText(const TextObject& text);
    static TextObject makeTextSingleLine(const TextObject& text);
    static TextObject removeEmptyLinesOfText(const TextObject& text);

private:
    struct Values {
        bool insertsSeparator = false;
        bool prependsName = false;
        bool prependsText = false;
        bool appendsText = false;
        bool makesUppercase = false;
        bool makesLowercase = false;
        bool capitalizesWords = false;
        bool stripsAllWhitespaces = false;
        bool stripsSurroundingWhitespaces = false;
        bool makesSingleLine = false;
        bool removesEmptyLines = false;
        bool stripsTextFormats = false;
        bool attachesTextFile = false;
        bool attachesImageFile = false;
        std::optional<std::string> separatorText;
        std::optional<std::string> prefix;
        std::optional<std::string> suffix;
        std::optional<std::string> attachImageFileUTI;
    };
    explicit PasteboardContentsTransformer(std::shared_ptr<platform::UserDefaults> defaults);

    void setSwitch(bool Values::*field, bool on,
                   void (PasteboardContentsTransformer::*clearOthers)() = nullptr);
    void setText(std::optional<std::string> Values::*field, const std::optional<std::string>& text,
                 bool isOn);
    void changed() const;
    // The text transformed and written as a text alone (its plain text, and the RTF of a
    // rich one), with a text file when one is asked for and the item names no file.
    std::optional<platform::PasteboardItem> writtenText(PasteboardContentsItem& item,
                                                        PasteboardContents& contents,
                                                        TextObject text,
                                                        const PlainTextGetter& getPlainText);
    static std::string plainTextOfRichText(const platform::AttributedString& text);
    void takeValueOfKey(std::size_t binding);
    void keepCaseKeysExclusive(const std::string& key);

    Values values_;
    std::shared_ptr<PasteboardContentsFileAttacher> fileAttacher_;
    std::function<void()> onChange_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::vector<platform::ObserverToken> observers_;
};
