/*
 * Stores a pasteboard item's type-and-data entries as a transformable list on a managed object,
 * with large data moved into disk-cache files. It reads the list back as plain or rich text,
 * links, web and file URLs, icons, image entries and a bitmask of kinds. Comparison and CRC-64 go
 * through enumerateSignificantTypesAndData, which merges entries by type and drops entries that do
 * not tell contents apart. As a result, two copies of the same contents compare equal. Every
 * change of entries passes through setWithTypesAndData, which clears the cached kinds, may queue
 * release of replaced cache files and refreshes the file bookmark. Writing back resolves cached
 * files either to data or to real local file URLs.
 */
#include "model/PasteboardContentsItem.h"

#include "foundation/files/FileManagerExtras.h"
#include "foundation/runtime/Log.h"
#include "foundation/text/LinkDetection.h"
#include "foundation/text/StringExtras.h"
#include "model/ContextExtras.h"
#include "model/DiskCache.h"
#include "model/Kinds.h"
#include "model/MOCEventer.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PresentationType.h"
#include "model/StoredValues.h"
#include "model/WebArch.h"
#include "model/WebRes.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextAttributes.h"
#include "platform/text/UTI.h"
#include "platform/text/UniformTypes.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

using platform::AttributedString;
using platform::Data;
using platform::URL;
using platform::store::Context;

namespace {

// Entries of these types never count toward comparison or CRC, whatever else the item holds.
constexpr std::array<std::string_view, 7> insignificantTypes = {
    "dyn.ah62d4rv4gk81g7d3ru",
    "dyn.ah62d4rv4gk81n65yru",
    "com.adobe.indesign-import-ustl",
    "com.adobe.indesign-import-styl",
    "dyn.ah62d4rv4gu8ykzwynr11n6xdqzngn8dyn3y0n74xqr11a3nqqf1gs7pbq7wyg55ssvw1u7cuqm10c6xenv61a3k",
    "dyn.ah62d4rv4gu8ykzwynr11n6xdqzngn8dyn3y0n74msra1kuwtmvkge55bsmwfk8puqy",
    "org.nspasteboard.TransientType"};

// A type whose entry counts for nothing when the item has an entry of the other type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> supersededTypes = {
    {{"com.apple.traditional-mac-plain-text", "public.utf8-plain-text"}}};

// Types whose data differs at each copy of the same contents, which a paste into another
// program never gives back differently: they count for nothing when the item has another
// significant entry (alone they are all there is to tell contents apart).
struct StampedType {
    std::string_view name;
    bool prefix; // every type whose name starts with it
    std::string_view why;
};
constexpr std::array<StampedType, 2> stampedTypes = {{
    {"GTK_TEXT_BUFFER_CONTENTS", false,
     "GTK text views (Mousepad, gedit): the address of the text buffer inside the owner, "
     "which only that process can paste; new at each copy"},
    {"application/vnd.oasis.opendocument.", true,
     "ODF packages (AbiWord): a zip of the same document whose files carry the time of the "
     "copy, and whose meta.xml its date; the other types it is offered with carry the "
     "contents"},
}};

// A prefix entry matches every type whose name begins with it; any other entry needs an exact
// match.
bool isStamped(std::string_view type) {
    return std::any_of(stampedTypes.begin(), stampedTypes.end(), [&](const StampedType& stamped) {
        return stamped.prefix ? type.starts_with(stamped.name) : type == stamped.name;
    });
}

// The type isEmptyCodeRunnerItem looks for among entries whose data is all empty.
constexpr std::string_view codeRunnerType = "com.coderunnerapp.CodeRunner.EditorPasteboardType";

bool isInsignificant(const std::string& type) {
    return std::find(insignificantTypes.begin(), insignificantTypes.end(), type) !=
           insignificantTypes.end();
}

// Only one pair is listed, so at most one type is ever superseded.
std::optional<std::string> supersedingType(const std::string& type) {
    for (auto [superseded, by] : supersededTypes)
        if (type == superseded) return std::string(by);
    return std::nullopt;
}

std::string hexOf(std::uint64_t value) {
    char text[24];
    // 24 bytes is more than enough for the 16 digits of a 64-bit value.
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

std::string addressOf(const void* object) {
    char text[32];
    // The pointer's text serves only to tell objects apart in description and debug strings.
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

// Rich text of RTF data, unless decoding it once ended the program: the guard key stays set
// then, and the data is never decoded again.
std::optional<AttributedString>
decodeRichTextGuarded(const PasteboardContentsItemTypeAndData& entry, const Data& data) {
    auto& defaults = platform::UserDefaults::standard();
    // The key comes from the entry's CRC-64 computed without a disk cache, so equal data maps to
    // the same key across runs.
    std::string guard = "BadDataForAttrStr_" + hexOf(entry.crc64(nullptr));
    if (defaults.boolForKey(guard)) return std::nullopt;
    // Setting the key before decoding and removing it after is what makes a crash inside readRTF
    // leave the key behind. Later reads then return nullopt at once.
    defaults.set(guard, platform::Value(true));
    auto text = platform::readRTF(data);
    defaults.removeObject(guard);
    return text;
}

// Atomic counter that numbers debug dumps of new entries.
std::atomic<long> debugEntryNumber{0};

} // namespace

TADs PasteboardContentsItem::typesAndData() {
    auto entries = transformable<TADs>("typesAndData");
    // An absent value reads as an empty list, so callers always get a list.
    return entries ? *entries : TADs();
}

bool PasteboardContentsItem::setTypesAndData(TADs entries) {
    return setTransformable("typesAndData", std::make_shared<const TADs>(std::move(entries)));
}

std::optional<platform::Data> PasteboardContentsItem::bookmarkForFileURL() {
    platform::Value bookmark = value("bookmarkForFileURL");
    // Any value that is not data, including none, reads as no bookmark.
    if (!bookmark.isData()) return std::nullopt;
    return bookmark.asData();
}

void PasteboardContentsItem::setBookmarkForFileURL(const std::optional<platform::Data>& bookmark) {
    setOptional(*this, "bookmarkForFileURL", bookmark);
}

std::shared_ptr<PasteboardContentsItemsWrapper> PasteboardContentsItem::wrapper() {
    return objectAs<PasteboardContentsItemsWrapper>("wrapper");
}

void PasteboardContentsItem::prepareForDeletion() {
    auto self = std::static_pointer_cast<PasteboardContentsItem>(shared_from_this());
    // The item is passed both as sender and as a shared pointer under "object", which keeps it
    // alive while observers handle the notification.
    platform::NotificationCenter::defaultCenter().post(willBeDeletedNotification, this,
                                                       {{"object", self}});
}

// MARK: Creation and setting

std::shared_ptr<PasteboardContentsItem> PasteboardContentsItem::createInMOC(Context& context) {
    return context.insert<PasteboardContentsItem>(entityName);
}

std::shared_ptr<PasteboardContentsItem>
PasteboardContentsItem::createWithTypesAndData(const TADs& entries, Context& context) {
    auto item = createInMOC(context);
    // createInMOC may return null; nothing is then set and null is returned.
    if (item) item->setWithTypesAndData(entries);
    return item;
}

std::shared_ptr<PasteboardContentsItem> PasteboardContentsItem::createWithItem(
    const platform::PasteboardItem& pasteboardItem, Context& context,
    const std::function<bool(const std::string&)>& avoidReading) {
    auto item = createInMOC(context);
    if (item) item->setWithTypesAndDataFromItem(pasteboardItem, avoidReading);
    return item;
}

std::shared_ptr<PasteboardContentsItem> PasteboardContentsItem::cloneInMOC(Context& context) {
    auto clone = createInMOC(context);
    // Only the entries and the bookmark are copied; the wrapper relation is not.
    if (clone) clone->setPropertiesFrom(*this);
    return clone;
}

void PasteboardContentsItem::setPropertiesFrom(PasteboardContentsItem& other) {
    setWithTypesAndData(other.typesAndData());
    setBookmarkForFileURL(other.bookmarkForFileURL());
}

void PasteboardContentsItem::setWithTypesAndData(TADs entries, bool releaseReplacedFilesAfterSave) {
    // Release of replaced cache files needs a disk cache, a context and the flag. Each deletion is
    // deferred to the context's next save, so files stay until the change is saved.
    if (auto cache = diskCache(*this); cache && context() && releaseReplacedFilesAfterSave) {
        auto eventer = ::eventer(*context());
        // The old list is read before the new one is stored, so the release compares old entries
        // against new ones.
        cache->releaseFilesOfTADs(typesAndData(), entries, [eventer](DiskCache::Deletion deletion) {
            eventer->addOneTimeDidSaveAction(std::move(deletion));
        });
    }
    setTypesAndData(std::move(entries));
    // Zero means not computed, so the next readKinds call recomputes from the new entries.
    cachedKinds_ = 0;
    if (context())
        if (auto storeURL = firstStoreURL(*context())) setFileURLBookmarkFromDocURL(*storeURL);
}

void PasteboardContentsItem::setFileURLBookmarkFromDocURL(const URL& documentURL) {
    auto cache = diskCache(*this);
    std::optional<Data> bookmark;
    // Each entry with a file URL overwrites bookmark, so the last such entry decides.
    for (const auto& entry : typesAndData()) {
        auto url = entry.fileURL();
        if (!url) continue;
        // A URL local to the cache is resolved to the real file first, and a URL that is still not
        // a file URL is skipped.
        URL resolved = cache ? cache->resolveLocalFileURL(*url).value_or(*url) : *url;
        if (!resolved.isFileURL()) continue;
        std::filesystem::path file = resolved.path();
        std::filesystem::path base = std::filesystem::path(documentURL.path()).parent_path();
        std::error_code failure;
        auto relative = std::filesystem::relative(file, base, failure);
        // The path is made relative to the document's folder; e.g. document /a/b/doc.db and file
        // /a/b/c/x.png give "c/x.png". On error or an empty result, the absolute path is kept.
        std::string text = failure || relative.empty() ? file.string() : relative.string();
        bookmark = Data::fromString(text);
    }
    // Without any file URL entry, an existing bookmark is left unchanged.
    if (bookmark) setBookmarkForFileURL(bookmark);
}

void PasteboardContentsItem::setWithTypesAndDataFromItem(
    const platform::PasteboardItem& pasteboardItem,
    const std::function<bool(const std::string&)>& avoidReading) {
    TADs entries;
    for (const auto& type : pasteboardItem.types()) {
        // Types the caller rejects are never read, so their data is not requested from the
        // pasteboard.
        if (avoidReading && avoidReading(type)) continue;
        entries.push_back(PasteboardContentsItemTypeAndData::pasteboardEntry(
            type, pasteboardItem.dataForType(type)));
    }
    auto cache = diskCache(*this);
    if (cache)
        if (auto saved = saveLargeDataInTADsToFiles(entries, *cache)) entries = std::move(*saved);
    auto& defaults = platform::UserDefaults::standard();
    bool debug = defaults.boolForKey("DbgTypesAndData");
    if (debug) {
        OV::logMessage("----%ld-----", long(++debugEntryNumber));
        // A negative byte count from the defaults clamps to 0.
        auto maxBytes =
            std::size_t(std::max<std::int64_t>(0, defaults.integerForKey("DbgTypesAndDataBytes")));
        for (const auto& entry : entries)
            entry.logTypeAndDataBytes(maxBytes, cache.get());
    }
    setWithTypesAndData(std::move(entries));
    if (debug) OV::logMessage("-> %s\n\n", readShortDesc().c_str());
}

void PasteboardContentsItem::setWithTypesAndDataFromObject(const TextObject& object) {
    platform::PasteboardItem written;
    // Rich text gives an RTF entry first, and UTF-8 plain text is always added. A plain string
    // therefore yields one entry and rich text yields two.
    if (auto* rich = std::get_if<AttributedString>(&object))
        written.setDataForType(platform::writeRTF(*rich), "public.rtf");
    written.setDataForType(Data::fromString(plainStringOfObject(object)),
                           platform::kUTTypeUTF8PlainText);
    // Goes through the pasteboard path so that caching, debug logging and bookmark steps apply as
    // they do for a real copy.
    setWithTypesAndDataFromItem(written);
}

void setContentsFromObject(const TextObject& object, PasteboardContents& clipping) {
    // The target is the first text-based item, else the first item, else a new item appended to
    // the wrapper. Nothing changes without a wrapper, or when there are no items and no context.
    clipping.refreshAfterChange([&] {
        auto wrapper = clipping.itemsWrapper();
        if (!wrapper) return;
        auto items = wrapper->items();
        auto target = std::find_if(items.begin(), items.end(),
                                   [](const auto& item) { return item->isTextBasedItem(); });
        std::shared_ptr<PasteboardContentsItem> item;
        if (target != items.end())
            item = *target;
        else if (!items.empty())
            item = items.front();
        else if (clipping.context())
            wrapper->appendItem(item = PasteboardContentsItem::createInMOC(*clipping.context()));
        if (item) item->setWithTypesAndDataFromObject(object);
    });
}

bool PasteboardContentsItem::replaceType(
    const std::string& type,
    const std::function<std::optional<TADs>(const PasteboardContentsItemTypeAndData&)>& replace) {
    TADs entries = typesAndData();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].type() != type) continue;
        auto replacement = replace(entries[index]);
        // Only the first entry of the type is considered. A nullopt replacement leaves the item
        // unchanged and returns false.
        if (!replacement) return false;
        entries.erase(entries.begin() + std::ptrdiff_t(index));
        // The one entry is replaced in place by the whole replacement list, e.g. [a, T, b] with
        // [x, y] gives [a, x, y, b]. An empty replacement just removes the entry.
        entries.insert(entries.begin() + std::ptrdiff_t(index), replacement->begin(),
                       replacement->end());
        // Stored through setWithTypesAndData, so replaced cache files, cached kinds and the
        // bookmark are all handled.
        setWithTypesAndData(std::move(entries));
        return true;
    }
    return false;
}

// MARK: Readers

std::optional<PasteboardContentsItemTypeAndData>
PasteboardContentsItem::readTADWithType(const std::string& type) {
    // Returns a copy of the first entry of the type; later entries of the same type are ignored.
    for (auto& entry : typesAndData())
        if (entry.type() == type) return entry;
    return std::nullopt;
}

std::optional<Data> PasteboardContentsItem::readDataOfType(const std::string& type) {
    auto entry = readTADWithType(type);
    // The entry's data is resolved through the item's disk cache, which may read it from a file.
    return entry ? entry->resolveData(diskCache(*this).get()) : std::nullopt;
}

std::size_t PasteboardContentsItem::readTypeCount() {
    return typesAndData().size();
}

std::uint64_t PasteboardContentsItem::readDataLength() {
    auto cache = diskCache(*this);
    std::uint64_t length = 0;
    for (const auto& entry : typesAndData()) {
        // Inline bytes are counted, plus the on-disk size of cached files whose parent folder the
        // referrer owns. Other file URLs add nothing, and a size that cannot be computed counts as
        // 0.
        if (entry.rawData()) length += entry.rawData()->size();
        auto url = entry.anyFileURL();
        if (!cache || !url || !referrerOwnsParentFolder(*url)) continue;
        if (auto file = cache->cacheItemFileURL(*url))
            length += OV::computeByteSizeOfItemAtURL(*file, nullptr).value_or(0);
    }
    return length;
}

std::string PasteboardContentsItem::readShortDesc() {
    // Builds a debug line from the entity name, the object's address, the entry count and the
    // total byte count.
    return std::string(entityName) + " " + addressOf(this) + " (" +
           std::to_string(readTypeCount()) + " types, " + std::to_string(readDataLength()) +
           " data bytes)";
}

std::optional<std::string> PasteboardContentsItem::readString() {
    for (const auto& entry : typesAndData())
        if (entry.isString()) return stringFromUTF8Data(entry.resolveData(diskCache(*this).get()));
    return std::nullopt;
}

std::optional<AttributedString> PasteboardContentsItem::readAttributedString() {
    DistinctTypesAndData distinct;
    // Entries are merged by type, preferring inline data, so each rich-text form is looked up
    // once.
    readDistinctTypesAndData(distinct);
    auto cache = diskCache(*this);
    auto dataOf =
        [&](const char* type) -> std::optional<std::pair<PasteboardContentsItemTypeAndData, Data>> {
        auto found = distinct.find(type);
        if (found == distinct.end()) return std::nullopt;
        auto data = found->second.resolveData(cache.get());
        if (!data || data->empty()) return std::nullopt;
        return std::make_pair(found->second, *data);
    };
    // This desktop's rich text with attachments is one RTF stream, so both RTFD forms read
    // as RTF.
    for (const char* type : {"com.apple.flat-rtfd", "com.apple.rtfd"})
        if (auto entry = dataOf(type))
            if (auto text = decodeRichTextGuarded(entry->first, entry->second)) return text;
    if (auto entry = dataOf("public.rtf"))
        return decodeRichTextGuarded(entry->first, entry->second);
    return std::nullopt;
}

std::optional<TextObject> PasteboardContentsItem::readText() {
    if (auto rich = readAttributedString()) return TextObject(std::move(*rich));
    // Rich text wins over plain, e.g. an item with both RTF and UTF-8 text reads as attributed
    // text.
    if (auto plain = readString()) return TextObject(std::move(*plain));
    return std::nullopt;
}

std::optional<TextObject> PasteboardContentsItem::readLink() {
    auto cache = diskCache(*this);
    std::optional<std::string> title, urlText, plain;
    for (const auto& entry : typesAndData()) {
        const std::string& type = entry.type();
        // Only the URL title, URL and UTF-8 text types are read; a later entry of the same type
        // overwrites an earlier one.
        if (type != "public.url-name" && type != "public.url" &&
            type != platform::kUTTypeUTF8PlainText)
            continue;
        auto text = stringFromUTF8Data(entry.resolveData(cache.get()));
        if (type == "public.url-name") {
            // A title made only of spaces counts as no title.
            if (text && !OV::removeLeadingSpaces(*text).empty()) title = text;
        } else if (type == "public.url") {
            urlText = text;
        } else {
            plain = text;
        }
    }
    // Order of choice: title with URL makes a titled link; a URL alone gives its text; a title
    // with plain text makes that text the link target.
    if (title && urlText) return TextObject(linkAttributedString(*title, *urlText));
    if (urlText) return TextObject(*urlText);
    if (title && plain) return TextObject(linkAttributedString(*title, *plain));
    auto text = readText();
    if (!text) return std::nullopt;
    if (auto* rich = std::get_if<AttributedString>(&*text)) {
        if (rich->empty()) return std::nullopt;
        // Rich text whose link attribute spans it all is returned unchanged. Otherwise its plain
        // string must itself be one whole link.
        if (linkOfAttributedString(*rich)) return text;
        std::string string = rich->string();
        if (isWholeStringLink(string)) return TextObject(std::move(string));
        return std::nullopt;
    }
    auto& string = std::get<std::string>(*text);
    if (string.empty() || !isWholeStringLink(string)) return std::nullopt;
    return text;
}

std::optional<URL> PasteboardContentsItem::readWebURL() {
    auto cache = diskCache(*this);
    for (const auto& entry : typesAndData()) {
        // The first web archive or web URL entry decides even when it yields nothing, so later
        // entries are not tried.
        if (entry.isWebArchive()) {
            auto data = entry.resolveData(cache.get());
            auto archive = data ? WebArch::create(*data) : nullptr;
            auto main = archive ? archive->mainResource() : nullptr;
            // The URL is that of the archive's main resource; an unreadable archive or a missing
            // main resource gives nullopt.
            return main ? main->url() : std::nullopt;
        }
        if (entry.isWebURL()) {
            auto text = stringFromUTF8Data(entry.resolveData(cache.get()));
            return text ? URL::parse(*text) : std::nullopt;
        }
    }
    return std::nullopt;
}

platform::Image PasteboardContentsItem::readIcns() {
    for (const auto& entry : typesAndData())
        if (entry.isIcns()) return entry.loadImageOrPDFImage(diskCache(*this).get());
    // An item without an icon entry gives an empty image.
    return {};
}

std::optional<URL> PasteboardContentsItem::readFileURL() {
    auto found = readFileURLAndTAD();
    return found ? std::optional<URL>(found->first) : std::nullopt;
}

std::optional<std::pair<URL, PasteboardContentsItemTypeAndData>>
PasteboardContentsItem::readFileURLAndTAD() {
    for (auto& entry : typesAndData())
        if (auto url = entry.fileURL()) return std::make_pair(*url, entry);
    return std::nullopt;
}

std::optional<PasteboardContentsItemTypeAndData>
PasteboardContentsItem::readImageTADIfQuasi(bool quasi) {
    std::optional<PasteboardContentsItemTypeAndData> found;
    enumerateFilteredImageTypesAndData([&](const auto& entry, bool isQuasi, bool& stop) {
        // The search stops at the first entry whose quasi flag matches, so false gives the first
        // real image and true the first quasi image.
        if (isQuasi != quasi) return;
        found = entry;
        stop = true;
    });
    return found;
}

std::uint64_t PasteboardContentsItem::readKinds() {
    // A computed result of zero cannot be told from "not computed", so an item with no kinds
    // recomputes on each call.
    if (cachedKinds_) return cachedKinds_;
    std::uint64_t kinds = 0;
    for (const auto& entry : typesAndData())
        kinds |= entry.readKinds();
    enumerateFilteredImageTypesAndData(
        [&](const auto&, bool quasi, bool&) { kinds |= quasi ? Kinds::quasiImage : Kinds::image; });
    // The link kind comes from readLink, which may decode rich text.
    if (readLink()) kinds |= Kinds::link;
    cachedKinds_ = kinds;
    return kinds;
}

void PasteboardContentsItem::readDistinctTypesAndData(DistinctTypesAndData& distinct) {
    for (auto& entry : typesAndData()) {
        auto found = distinct.find(entry.type());
        // An entry with inline data is never replaced by a later one of its type, while one
        // without inline data is. Both [T:file, T:bytes] and [T:bytes, T:file] keep the bytes.
        if (found != distinct.end() && found->second.rawData()) continue;
        distinct.insert_or_assign(entry.type(), entry);
    }
}

bool PasteboardContentsItem::readIfSameContentsAs(PasteboardContentsItem& other) {
    if (&other == this) return true;
    TADs mine = typesAndData(), theirs = other.typesAndData();
    // Strict comparison: the counts must match and each entry must equal the one at the same
    // position, so a reordered copy differs.
    if (mine.size() != theirs.size()) return false;
    for (std::size_t index = 0; index < mine.size(); ++index)
        if (!mine[index].readIfSameContentsAs(theirs[index])) return false;
    return true;
}

bool PasteboardContentsItem::readIfApproxSubsetOf(PasteboardContentsItem& other) {
    if (&other == this) return true;
    DistinctTypesAndData theirs;
    other.readDistinctTypesAndData(theirs);
    bool subset = true;
    // Every significant entry here must appear in the other item with equal contents. Extra types
    // in the other item don't matter.
    enumerateSignificantTypesAndData([&](const auto& entry, bool& stop) {
        auto found = theirs.find(entry.type());
        if (found != theirs.end() && entry.readIfSameContentsAs(found->second)) return;
        subset = false;
        stop = true;
    });
    return subset;
}

std::uint64_t PasteboardContentsItem::computeCRC64WithSeed(std::uint64_t seed) {
    auto cache = diskCache(*this);
    std::uint64_t sum = seed;
    enumerateSignificantTypesAndData(
        [&](const auto& entry, bool&) { sum += entry.crc64(cache.get()); });
    return sum;
}

void PasteboardContentsItem::readDetailsIntoString(std::string& out,
                                                   PasteboardContentsItem* other) {
    bool textBased = isTextBasedItem();
    out += "Item " + addressOf(this) + ": isTextBased=" + (textBased ? "1" : "0") +
           (other && other->isTextBasedItem() != textBased ? " <DIFF>" : "") + "\n";
    TADs mine = typesAndData();
    TADs theirs = other ? other->typesAndData() : TADs();
    auto cache = diskCache(*this);
    for (std::size_t index = 0; index < mine.size(); ++index) {
        bool missing = other && index >= theirs.size();
        out += "\t[" + std::to_string(index) + "]" + (missing ? " <DIFF>" : "") + " ";
        // The other item's entry at the same index is passed for comparison, or null when there is
        // none.
        mine[index].readDetailsIntoString(out, index < theirs.size() ? &theirs[index] : nullptr,
                                          cache.get());
    }
}

// MARK: Classification

bool PasteboardContentsItem::isTextBasedItemTypes(const std::vector<std::string>& types) {
    bool text = false;
    for (const auto& type : types) {
        // Any file URL type makes the item non-text whatever else it holds, and HTML alone does
        // not make it text.
        if (type == PasteboardContentsItemTypeAndData::fileURLType) return false;
        if (type != "public.html" && platform::isTextUTI(type)) text = true;
    }
    return text;
}

bool PasteboardContentsItem::isTextBasedItem() {
    return isTextOrLinkKinds(readKinds());
}

bool PasteboardContentsItem::isImageBasedItem() {
    return presentationTypeOfKinds(readKinds()) == PresentationType::image;
}

bool PasteboardContentsItem::isEmptyCodeRunnerItem() {
    TADs entries = typesAndData();
    if (entries.empty()) return false;
    bool codeRunner = false;
    // Our pasteboard items deliver empty data where another desktop delivers none.
    for (const auto& entry : entries) {
        // Any non-empty inline data rules the item out; entries with no inline data at all pass.
        if (entry.rawData() && !entry.rawData()->empty()) return false;
        if (entry.type() == codeRunnerType) codeRunner = true;
    }
    return codeRunner;
}

bool PasteboardContentsItem::matchesCondition(
    const std::function<bool(const PasteboardContentsItemTypeAndData&, bool& stop)>& condition) {
    // The condition may set stop to end the search with false, while returning true ends it first
    // with true.
    for (const auto& entry : typesAndData()) {
        bool stop = false;
        if (condition(entry, stop)) return true;
        if (stop) return false;
    }
    return false;
}

// MARK: Enumerations

void PasteboardContentsItem::enumerateFilteredImageTypesAndData(const ImageVisitor& visit) {
    TADs entries = typesAndData();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        const std::string& type = entry.type();
        // This type is skipped at every position.
        if (type == "com.adobe.illustrator.aicb") continue;
        bool stop = false;
        // The first entry is never skipped for being SVG or PICT, and a PDF in first place goes
        // through the isImage test like any other entry.
        if (index > 0) {
            if (type == "com.adobe.illustrator.svg" || type == platform::kUTTypePICT) continue;
            // A PDF behind another representation is a picture of it.
            if (type == "com.adobe.pdf") {
                // A later PDF is reported as a real image without the isImage test.
                visit(entry, false, stop);
                if (stop) return;
                continue;
            }
        }
        if (entry.isImage())
            visit(entry, false, stop);
        else if (entry.isQuasiImage())
            visit(entry, true, stop);
        if (stop) return;
    }
}

void PasteboardContentsItem::enumerateSignificantTypesAndData(const EntryVisitor& visit) {
    DistinctTypesAndData distinct;
    readDistinctTypesAndData(distinct);
    const auto counts = [&](const std::string& type,
                            const PasteboardContentsItemTypeAndData& entry) {
        // An entry counts only with a non-empty type and non-empty inline data, and only if its
        // type is neither ignored nor superseded by a type that is present.
        if (type.empty() || !entry.rawData() || entry.rawData()->empty()) return false;
        if (isInsignificant(type)) return false;
        // For example, the traditional plain-text type is ignored when UTF-8 plain text is also
        // present.
        if (auto by = supersedingType(type); by && distinct.contains(*by)) return false;
        return true;
    };
    // Stamped types are dropped only when some other type counts, so an item holding only stamped
    // data is still compared on it.
    const bool unstamped = std::any_of(distinct.begin(), distinct.end(), [&](const auto& entry) {
        return !isStamped(entry.first) && counts(entry.first, entry.second);
    });
    for (const auto& [type, entry] : distinct) {
        if (!counts(type, entry) || (unstamped && isStamped(type))) continue;
        bool stop = false;
        visit(entry, stop);
        if (stop) return;
    }
}

// MARK: Writing

std::vector<std::pair<std::string, Data>>
typesAndDataForWriting(const TADs& entries, const DiskCache* diskCache,
                       const std::function<bool(const std::string&)>& avoidWriting) {
    std::vector<std::pair<std::string, Data>> written;
    for (const auto& entry : entries) {
        // Entries with an unknown command and types the caller excludes are left out.
        if (entry.hasUnknownCommand() || (avoidWriting && avoidWriting(entry.type()))) continue;
        std::optional<Data> data;
        if (auto url = entry.fileURL(); url && diskCache) {
            auto resolved = diskCache->resolveLocalFileURL(*url);
            // A cached local file whose resolved URL differs is written as the real file's URL
            // string; otherwise the entry's own data is resolved.
            if (resolved && !(*resolved == *url))
                data = Data::fromString(
                    URLWithoutReferrerOwningParentFolder(*resolved).absoluteString());
        }
        if (!data) data = entry.resolveData(diskCache);
        // Data that cannot be resolved is written as empty, so the type is still offered.
        written.emplace_back(entry.type(), data.value_or(Data()));
    }
    return written;
}

platform::PasteboardItem PasteboardContentsItem::pasteboardItemWithoutSomeTypes(
    const std::function<bool(const std::string&)>& avoidWriting) {
    platform::PasteboardItem item;
    for (auto& [type, data] :
         typesAndDataForWriting(typesAndData(), diskCache(*this).get(), avoidWriting))
        item.setDataForType(std::move(data), type);
    return item;
}

// MARK: Link helpers

AttributedString linkAttributedString(const std::string& title, const std::string& link) {
    AttributedString text(title);
    // The link and the font attributes cover the whole title.
    platform::TextRange all{0, text.length()};
    text.addAttribute(platform::AttributeName::link, link, all);
    text.addAttribute(platform::AttributeName::font, platform::Font::system(0), all);
    return text;
}

std::optional<std::string> linkOfAttributedString(const AttributedString& text) {
    platform::TextRange range;
    const auto* value = text.attributeAt(platform::AttributeName::link, 0, &range,
                                         platform::TextRange{0, text.length()});
    // Only a link covering the text from its first character to its last counts; e.g. a link on 5
    // of 6 characters gives nullopt. A link value of another type also gives nullopt.
    if (!value || range.location != 0 || range.length != text.length()) return std::nullopt;
    if (auto* string = std::get_if<std::string>(value)) return *string;
    if (auto* url = std::get_if<URL>(value)) return url->absoluteString();
    return std::nullopt;
}

bool isWholeStringLink(const std::string& text) {
    // An address ends at a blank, a control character or one of < > " (LinkDetection.h): a
    // text that holds one is no single address, and a long copy is not read through for it.
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '"';
        }))
        return false;
    std::u16string utf16 = platform::utf8ToUtf16(text);
    auto links = OV::detectLinks(utf16);
    // Lengths are compared in UTF-16 units, the units detectLinks works in. A first link of 10
    // units in a 10-unit string passes, while 9 of 10 fails.
    return !links.empty() && links.front().range.location == 0 &&
           links.front().range.length == utf16.size();
}

std::optional<std::string> linkStringOfObject(const TextObject& object) {
    if (auto* rich = std::get_if<AttributedString>(&object)) {
        if (auto link = linkOfAttributedString(*rich)) return link;
        std::string plain = rich->string();
        // Without a whole-text link attribute, the plain string must itself be one whole link.
        return isWholeStringLink(plain) ? std::optional<std::string>(plain) : std::nullopt;
    }
    const auto& plain = std::get<std::string>(object);
    return isWholeStringLink(plain) ? std::optional<std::string>(plain) : std::nullopt;
}

std::string plainStringOfObject(const TextObject& object) {
    // Attributes are dropped and only the characters are kept.
    if (auto* rich = std::get_if<AttributedString>(&object)) return rich->string();
    return std::get<std::string>(object);
}
