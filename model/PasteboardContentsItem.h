#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/base/Data.h"
#include "platform/base/URL.h"
#include "platform/desktop/PasteboardItem.h"
#include "platform/image/Image.h"
#include "platform/store/ManagedObject.h"
#include "platform/text/AttributedString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::store {
class Context;
}
class PasteboardContents;
class PasteboardContentsItemsWrapper;

// Text of contents as the pasteboard carried it: plain, or rich.
using TextObject = std::variant<std::string, platform::AttributedString>;

// The entries of an item, one per type (the first with data of each type wins), by type.
using DistinctTypesAndData = std::map<std::string, PasteboardContentsItemTypeAndData>;

// One pasteboard item of a clipping: its types-and-data in pasteboard order, and a bookmark
// of the file its file-URL entry names. Deleting an item posts
// "PasteboardContentsItemWillBeDeletedNotification" (user info "object": the item), upon
// which the disk cache releases the item's files once the deletion is saved.
//
// Beyond storage, the item reads what its entries mean: text, rich text, a link, a web
// address, images and files, the kinds bits (Kinds.h) and the CRC-64 of its significant
// entries, which decide whether two clippings hold the same contents:
//
//     auto item = PasteboardContentsItem::createWithTypesAndData(entries, context);
//     item->readKinds();              // Kinds::text | Kinds::link, say
//     item->computeCRC64WithSeed(0);  // the sum of the significant entries' CRC-64
//
// Entries whose type names no data ("dyn." markers, transient markers, a plain-text twin of
// UTF-8 text) are not significant: they neither enter the checksum nor the comparisons. Nor
// do types that differ at each copy of the same contents (a GTK text buffer's address, an
// ODF package with its own dates) beside another significant entry.
class PasteboardContentsItem : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsItem";
    static constexpr const char* willBeDeletedNotification =
        "PasteboardContentsItemWillBeDeletedNotification";

    // The entries; empty when there are none (or the stored ones can't be read).
    TADs typesAndData();
    // Stores the entries as they are (setWithTypesAndData() does the upkeep around it).
    bool setTypesAndData(TADs entries);
    std::optional<platform::Data> bookmarkForFileURL();
    void setBookmarkForFileURL(const std::optional<platform::Data>& bookmark);
    std::shared_ptr<PasteboardContentsItemsWrapper> wrapper();

    // MARK: Creation and setting

    static std::shared_ptr<PasteboardContentsItem> createInMOC(platform::store::Context& context);
    static std::shared_ptr<PasteboardContentsItem>
    createWithTypesAndData(const TADs& entries, platform::store::Context& context);
    // An item of the pasteboard item's types, leaving out those `avoidReading` names.
    static std::shared_ptr<PasteboardContentsItem>
    createWithItem(const platform::PasteboardItem& pasteboardItem,
                   platform::store::Context& context,
                   const std::function<bool(const std::string&)>& avoidReading = {});
    std::shared_ptr<PasteboardContentsItem> cloneInMOC(platform::store::Context& context);
    // The other item's entries (through setWithTypesAndData) and bookmark.
    void setPropertiesFrom(PasteboardContentsItem& other);

    // Replaces the entries: the cache files the old ones own and the new ones don't use are
    // released after the context's next save (unless the caller releases them itself); the
    // kinds are read again; the bookmark follows the file-URL entry.
    void setWithTypesAndData(TADs entries, bool releaseReplacedFilesAfterSave = true);
    // A bookmark of the file of the last file-URL entry, relative to `documentURL`'s folder:
    // on this desktop, the file's path relative to that folder (the absolute path when the
    // two share no root). Without a file-URL entry the bookmark stays.
    void setFileURLBookmarkFromDocURL(const platform::URL& documentURL);
    // The pasteboard item's types in order (less those `avoidReading` names), each with its
    // data; large data goes to cache files.
    void
    setWithTypesAndDataFromItem(const platform::PasteboardItem& pasteboardItem,
                                const std::function<bool(const std::string&)>& avoidReading = {});
    // The entries a text writes to a pasteboard: RTF and UTF-8 text for rich text, UTF-8
    // text for plain text.
    void setWithTypesAndDataFromObject(const TextObject& object);
    // Hands the first entry of `type` to `replace`, whose entries take its place (nullopt:
    // no change). Answers whether something was replaced.
    bool
    replaceType(const std::string& type,
                const std::function<std::optional<TADs>(const PasteboardContentsItemTypeAndData&)>&
                    replace);

    // MARK: Readers

    std::optional<PasteboardContentsItemTypeAndData> readTADWithType(const std::string& type);
    std::optional<platform::Data> readDataOfType(const std::string& type);
    std::size_t readTypeCount();
    // The raw bytes of the entries plus the size of every file the item's cache folders hold.
    std::uint64_t readDataLength();
    std::string readShortDesc();
    std::optional<std::string> readString();
    std::optional<platform::AttributedString> readAttributedString();
    // Rich text, else plain text.
    std::optional<TextObject> readText();
    // The link the item is, as text or as rich text with a link over all of it.
    std::optional<TextObject> readLink();
    std::optional<platform::URL> readWebURL();
    platform::Image readIcns();
    std::optional<platform::URL> readFileURL();
    std::optional<std::pair<platform::URL, PasteboardContentsItemTypeAndData>> readFileURLAndTAD();
    // The first real image entry (quasi false) or quasi image entry (quasi true).
    std::optional<PasteboardContentsItemTypeAndData> readImageTADIfQuasi(bool quasi);
    // The kinds bits, computed once while the object stays in memory.
    std::uint64_t readKinds();
    void readDistinctTypesAndData(DistinctTypesAndData& distinct);
    bool readIfSameContentsAs(PasteboardContentsItem& other);
    // Every significant entry of this item equals the other's entry of its type.
    bool readIfApproxSubsetOf(PasteboardContentsItem& other);
    // The seed plus the CRC-64 of every significant entry, modulo 2^64.
    std::uint64_t computeCRC64WithSeed(std::uint64_t seed);
    void readDetailsIntoString(std::string& out, PasteboardContentsItem* other);

    // MARK: Classification

    // Some type is text (not HTML) and none is a file URL.
    static bool isTextBasedItemTypes(const std::vector<std::string>& types);
    bool isTextBasedItem();
    bool isImageBasedItem();
    // An item of a code editor that left every entry without data: never written back.
    bool isEmptyCodeRunnerItem();
    bool shouldAvoidOutput() { return isEmptyCodeRunnerItem(); }
    // Whether `condition` holds for some entry; it may set its stop flag to give up.
    bool matchesCondition(
        const std::function<bool(const PasteboardContentsItemTypeAndData&, bool& stop)>& condition);

    // MARK: Enumerations

    using ImageVisitor =
        std::function<void(const PasteboardContentsItemTypeAndData&, bool quasi, bool& stop)>;
    void enumerateFilteredImageTypesAndData(const ImageVisitor& visit);
    using EntryVisitor = std::function<void(const PasteboardContentsItemTypeAndData&, bool& stop)>;
    void enumerateSignificantTypesAndData(const EntryVisitor& visit);

    // MARK: Writing

    // A pasteboard item of the entries typesAndDataForWriting() keeps.
    platform::PasteboardItem pasteboardItemWithoutSomeTypes(
        const std::function<bool(const std::string&)>& avoidWriting = {});

protected:
    void prepareForDeletion() override;
    void didTurnIntoFault() override { cachedKinds_ = 0; }

private:
    std::uint64_t cachedKinds_ = 0;
};

// The entries as they go to a pasteboard, in order: without those `avoidWriting` names or
// that carry an unknown command; a file inside the cache as its resolved file URL; a cache
// file's bytes for a data-in-file entry; nil data as empty. Types only, never commands.
std::vector<std::pair<std::string, platform::Data>>
typesAndDataForWriting(const TADs& entries, const DiskCache* diskCache,
                       const std::function<bool(const std::string&)>& avoidWriting = {});

// The text with a link to `link` over all of it, in the system font.
platform::AttributedString linkAttributedString(const std::string& title, const std::string& link);
// The link that covers all of the text, as text; nullopt when none does.
std::optional<std::string> linkOfAttributedString(const platform::AttributedString& text);
// The whole text is one web or mail address, from its first character to its last.
bool isWholeStringLink(const std::string& text);
// The link text of a string or rich text that is a link.
std::optional<std::string> linkStringOfObject(const TextObject& object);
// Puts the text into the clipping (editing in the queue window, joining clippings): its first
// text-based item takes it, else its first item, else a new item; the wrapper's values are
// refreshed.
void setContentsFromObject(const TextObject& object, PasteboardContents& clipping);

// The plain characters of either form.
std::string plainStringOfObject(const TextObject& object);
