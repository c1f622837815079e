/*
 * Implements the store object that holds a clipping's pasteboard items as an ordered "items"
 * relationship, plus three stored columns derived from them: kinds, a text string and a CRC-64.
 * The columns are not recomputed on read. createInMOC with an addItems callback appends the items
 * first and then refreshes all three columns. prepareWithItems does the same work in a throwaway
 * confined context and copies the results out as PreparedContents values, which createWithPrepared
 * later rebuilds in another context without recomputing anything. The readers scan items in order
 * and answer the first item that yields a result; comparison and debug-output helpers follow.
 */
#include "model/PasteboardContentsItemsWrapper.h"

#include "model/DiskCache.h"
#include "model/Kinds.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/StoredValues.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Store.h"

#include <cstdio>

using platform::store::Context;
using platform::store::FetchRequest;
using platform::store::key;

// Keeps only the related objects that cast to PasteboardContentsItem, in the relationship's order;
// anything else is skipped silently.
PasteboardContentsItemsWrapper::Items PasteboardContentsItemsWrapper::items() {
    Items items;
    for (auto& object : objects("items"))
        if (auto item = std::dynamic_pointer_cast<PasteboardContentsItem>(object))
            items.push_back(std::move(item));
    return items;
}
std::optional<std::string> PasteboardContentsItemsWrapper::string() {
    return optionalString(*this, "string");
}
void PasteboardContentsItemsWrapper::setString(const std::optional<std::string>& string) {
    setOptional(*this, "string", string);
}
// kinds and crc64 are plain stored columns. They change only through their setters, chiefly via
// refreshOtherPropertiesAfterChangingItems.
std::uint64_t PasteboardContentsItemsWrapper::kinds() {
    return unsignedInteger("kinds");
}
void PasteboardContentsItemsWrapper::setKinds(std::uint64_t kinds) {
    setUnsignedInteger("kinds", kinds);
}
std::uint64_t PasteboardContentsItemsWrapper::crc64() {
    return unsignedInteger("crc64");
}
void PasteboardContentsItemsWrapper::setCrc64(std::uint64_t crc64) {
    setUnsignedInteger("crc64", crc64);
}

// MARK: Creation and copying

namespace {

// One item per pasteboard item, in order; of two or more, the empty code-editor items go
// last.
void appendItemsOf(const std::vector<platform::PasteboardItem>& pasteboardItems,
                   PasteboardContentsItemsWrapper& wrapper, Context& context,
                   const std::function<bool(const std::string&)>& avoidReading) {
    // Example: pasteboard items A (an empty code-runner item), B and C end up in the order B, C,
    // A. A lone empty code-runner item is appended normally, because the size check needs two or
    // more items.
    PasteboardContentsItemsWrapper::Items heldBack;
    for (const auto& pasteboardItem : pasteboardItems) {
        auto item = PasteboardContentsItem::createWithItem(pasteboardItem, context, avoidReading);
        if (pasteboardItems.size() >= 2 && item->isEmptyCodeRunnerItem())
            heldBack.push_back(item);
        else
            wrapper.appendItem(item);
    }
    for (const auto& item : heldBack)
        wrapper.appendItem(item);
}

} // namespace

std::shared_ptr<PasteboardContentsItemsWrapper>
PasteboardContentsItemsWrapper::createInMOC(Context& context) {
    // May answer null; every caller checks for that before using the wrapper.
    return context.insert<PasteboardContentsItemsWrapper>(entityName);
}

std::shared_ptr<PasteboardContentsItemsWrapper> PasteboardContentsItemsWrapper::createInMOC(
    Context& context, const std::function<void(PasteboardContentsItemsWrapper&)>& addItems) {
    auto wrapper = createInMOC(context);
    if (!wrapper) return nullptr;
    addItems(*wrapper);
    // Must come after addItems: the three derived columns are computed from the items just
    // appended.
    wrapper->refreshOtherPropertiesAfterChangingItems();
    return wrapper;
}

std::shared_ptr<PasteboardContentsItemsWrapper>
PasteboardContentsItemsWrapper::createWithTypesAndData(const TADs& entries, Context& context) {
    return createInMOC(context, [&](PasteboardContentsItemsWrapper& wrapper) {
        // All entries go into a single item, so the wrapper has exactly one item when that item is
        // created.
        wrapper.appendItem(PasteboardContentsItem::createWithTypesAndData(entries, context));
    });
}

std::shared_ptr<PasteboardContentsItemsWrapper> PasteboardContentsItemsWrapper::createWithItems(
    const std::vector<platform::PasteboardItem>& pasteboardItems, Context& context,
    const std::function<bool(const std::string&)>& avoidReading) {
    return createInMOC(context, [&](PasteboardContentsItemsWrapper& wrapper) {
        appendItemsOf(pasteboardItems, wrapper, context, avoidReading);
    });
}

std::shared_ptr<PasteboardContentsItemsWrapper>
PasteboardContentsItemsWrapper::createWithCRC64(std::uint64_t crc64, std::uint64_t kinds,
                                                const std::optional<std::string>& string,
                                                Context& context) {
    // The columns are set directly and are not derived from items, since this wrapper has none. A
    // later refreshOtherPropertiesAfterChangingItems would overwrite them with the values for zero
    // items: kinds 0, crc64 0 and no string.
    auto wrapper = createInMOC(context);
    if (!wrapper) return nullptr;
    wrapper->setCrc64(crc64);
    wrapper->setKinds(kinds);
    wrapper->setString(string);
    return wrapper;
}

// pasteboardItems is taken by value so that the callback below can release it while the wrapper is
// still being built.
PreparedContents PasteboardContentsItemsWrapper::prepareWithItems(
    std::vector<platform::PasteboardItem> pasteboardItems,
    const std::shared_ptr<platform::store::Store>& store,
    const std::function<bool(const std::string&)>& avoidReading) {
    PreparedContents prepared;
    // A scratch pad of this thread's own, never saved: the objects only carry the work of
    // making a clipping, whose results are taken out as values.
    auto scratch = Context::create(store, platform::store::ConcurrencyType::confined);
    auto wrapper = createInMOC(*scratch, [&](PasteboardContentsItemsWrapper& wrapper) {
        appendItemsOf(pasteboardItems, wrapper, *scratch, avoidReading);
        // Large data lies in cache files now: the bytes as read go before the text is read
        // back, so that they are never held beside it.
        pasteboardItems.clear();
        // clear() destroys the elements but keeps the vector's buffer; shrink_to_fit also gives
        // that buffer back.
        pasteboardItems.shrink_to_fit();
    });
    // On failure the caller gets a default-constructed PreparedContents.
    if (!wrapper) return prepared;
    for (const auto& item : wrapper->items())
        prepared.items.push_back({item->typesAndData(), item->bookmarkForFileURL()});
    prepared.kinds = wrapper->kinds();
    prepared.crc64 = wrapper->crc64();
    prepared.string = wrapper->string();
    return prepared;
}

std::shared_ptr<PasteboardContentsItemsWrapper>
PasteboardContentsItemsWrapper::createWithPrepared(const PreparedContents& prepared,
                                                   Context& context) {
    auto wrapper = createInMOC(context);
    if (!wrapper) return nullptr;
    for (const auto& prepared : prepared.items) {
        auto item = PasteboardContentsItem::createInMOC(context);
        if (!item) continue;
        item->setTypesAndData(prepared.typesAndData);
        item->setBookmarkForFileURL(prepared.bookmarkForFileURL);
        wrapper->appendItem(item);
    }
    // The columns are copied as computed in the scratch context, not recomputed. An item skipped
    // above still counts in the copied kinds and crc64.
    wrapper->setKinds(prepared.kinds);
    wrapper->setString(prepared.string);
    wrapper->setCrc64(prepared.crc64);
    return wrapper;
}

// For each data-in-file entry, deletes the referrer-owned parent folder of its cache URL; inline
// and file-URL entries have no cache file to remove.
void PreparedContents::discard(const DiskCache& diskCache) const {
    for (const auto& item : items)
        for (const auto& entry : item.typesAndData)
            if (const auto url = entry.dataInFileURL())
                diskCache.deleteReferrerOwnedParentFolderOfURL(*url);
}

std::shared_ptr<PasteboardContentsItemsWrapper>
PasteboardContentsItemsWrapper::cloneInMOC(Context& context) {
    // The target context may differ from this wrapper's own; only stored properties are copied.
    auto clone = createInMOC(context);
    if (clone) clone->setPropertiesFrom(*this);
    return clone;
}

void PasteboardContentsItemsWrapper::setPropertiesFrom(PasteboardContentsItemsWrapper& other) {
    setString(other.string());
    setCrc64(other.crc64());
    setKinds(other.kinds());
    Items theirs = other.items();
    // First makes both lists the same length, then copies item by item at the same index. Example:
    // mine has 3 items, theirs 1, so two of mine are deleted and item 0 is copied. Without a
    // context, adjustItemsCount changes nothing, and the loop stops at the shorter list.
    adjustItemsCount(theirs.size());
    Items mine = items();
    for (std::size_t index = 0; index < mine.size() && index < theirs.size(); ++index)
        mine[index]->setPropertiesFrom(*theirs[index]);
}

// Grows by appending fresh items and shrinks by cutting the tail. A fresh item that can't be
// created is dropped by appendItem, so after growing the list can still be short.
void PasteboardContentsItemsWrapper::adjustItemsCount(std::size_t count) {
    Context* context = this->context();
    if (!context) return;
    Items mine = items();
    for (std::size_t index = mine.size(); index < count; ++index)
        appendItem(PasteboardContentsItem::createInMOC(*context));
    for (std::size_t index = count; index < mine.size(); ++index) {
        // The object is taken out of the relationship before the context deletes it.
        removeObject("items", mine[index]);
        context->deleteObject(mine[index]);
    }
}

void PasteboardContentsItemsWrapper::appendItem(
    const std::shared_ptr<PasteboardContentsItem>& item) {
    if (item) insertObject("items", item);
}

// MARK: Derived values

void PasteboardContentsItemsWrapper::refreshOtherPropertiesAfterChangingItems() {
    // kinds is refreshed first because computeString reads the kinds column to decide whether to
    // add the link; crc64 is independent of the other two.
    readKindsAndRefresh();
    refreshString();
    setCrc64(computeCRC64());
}

void PasteboardContentsItemsWrapper::readKindsAndRefresh() {
    std::uint64_t kinds = 0;
    // Bitwise OR of what each item reports; with no items the result is 0.
    for (const auto& item : items())
        kinds |= item->readKinds();
    setKinds(kinds);
}

namespace {

// The beginning of a text that the string column keeps: all of it up to the limit, else
// as much as fits without cutting a character.
std::optional<std::string> storedFormOfString(std::optional<std::string> string) {
    // Only a text longer than the limit is cut, so (*string)[end] below is always in range. The
    // cut steps back over UTF-8 continuation bytes (10xxxxxx). Example: a 3-byte character begins
    // at limit-1, so end moves from limit to limit-1 and the whole character is dropped. A
    // well-formed text therefore keeps between limit-3 and limit bytes.
    if (!string || string->size() <= maxBytesOfStringInStore) return string;
    std::size_t end = maxBytesOfStringInStore;
    while (end > 0 && (static_cast<unsigned char>((*string)[end]) & 0xC0) == 0x80)
        --end;
    string->resize(end);
    string->shrink_to_fit();
    return string;
}

} // namespace

void PasteboardContentsItemsWrapper::refreshString() {
    setString(storedFormOfString(computeString()));
}

// A cut text keeps at least maxBytesOfStringInStore - 3 bytes of well-formed UTF-8. Anything
// shorter must be whole; anything longer is recomputed from the items.
std::optional<std::string> PasteboardContentsItemsWrapper::wholeString() {
    auto stored = string();
    // A string below the limit is whole: the column keeps every shorter one as it is.
    if (!stored || stored->size() < maxBytesOfStringInStore - 3) return stored;
    return computeString();
}

std::optional<std::string> PasteboardContentsItemsWrapper::computeString() {
    // readText prefers rich text; attributed text is flattened with plainStringOfObject.
    auto text = readText();
    // Contents without text lose their string: a stale one would go on matching searches
    // and plain-text duplicates. (Plain text is taken as it is: it may be long.)
    std::optional<std::string> string;
    if (auto* plain = text ? std::get_if<std::string>(&*text) : nullptr)
        string = std::move(*plain);
    else if (text)
        string = plainStringOfObject(*text);
    // The text object is freed before the link is read, so the two are never held together.
    text.reset();
    // With the link bit set, the link's text goes on its own line before the text. Example: link
    // "L" and text "T" give "L\nT"; with no text the result is "L"; when the two are equal, the
    // text stays as it is.
    if (kinds() & Kinds::link) {
        if (auto link = readLink()) {
            std::string linkText = plainStringOfObject(*link);
            if (!string || linkText != *string)
                string = string ? linkText + "\n" + *string : linkText;
        }
    }
    return string;
}

std::uint64_t PasteboardContentsItemsWrapper::computeCRC64() {
    // Each item's CRC is seeded with the previous result, so the same items in a different order
    // give a different sum. No items give 0.
    std::uint64_t sum = 0;
    for (const auto& item : items())
        sum = item->computeCRC64WithSeed(sum);
    return sum;
}

std::optional<std::size_t>
PasteboardContentsItemsWrapper::countHavingCRC64(std::uint64_t crc64, Context& context,
                                                 platform::ErrorInfo* error) {
    // Counts the wrappers of this entity in the context whose crc64 column equals the value; the
    // answer and the error are whatever context.count gives.
    return context.count(FetchRequest::forEntity(entityName).where(key("crc64") == crc64), error);
}

// MARK: Readers

std::shared_ptr<PasteboardContentsItem>
PasteboardContentsItemsWrapper::itemAtIndex(std::size_t index) {
    // An out-of-range index answers null rather than failing.
    Items all = items();
    return index < all.size() ? all[index] : nullptr;
}

std::shared_ptr<PasteboardContentsItem> PasteboardContentsItemsWrapper::itemMatchingCondition(
    const std::function<bool(const PasteboardContentsItemTypeAndData&, bool& stop)>& condition) {
    // The condition is tried against the entries by each item's matchesCondition, which also
    // handles the stop flag; the first matching item wins.
    for (auto& item : items())
        if (item->matchesCondition(condition)) return item;
    return nullptr;
}

std::vector<TADs> PasteboardContentsItemsWrapper::arrayOfTADs() {
    std::vector<TADs> all;
    for (const auto& item : items()) {
        // Items without entries are left out, so the positions here need not match those of
        // items().
        TADs entries = item->typesAndData();
        if (!entries.empty()) all.push_back(std::move(entries));
    }
    return all;
}

namespace {

// The first answer of the items' reader.
template <class Read>
auto firstAnswer(const PasteboardContentsItemsWrapper::Items& items, Read read) {
    // decltype is unevaluated, so front() is never called and an empty list is fine. The answer
    // starts default-constructed (nullopt) and the loop stops at the first answer that tests true.
    decltype(read(*items.front())) answer{};
    for (const auto& item : items)
        if ((answer = read(*item))) break;
    return answer;
}

} // namespace

std::optional<std::string> PasteboardContentsItemsWrapper::readString() {
    return firstAnswer(items(), [](auto& item) { return item.readString(); });
}
std::optional<platform::AttributedString> PasteboardContentsItemsWrapper::readAttributedString() {
    return firstAnswer(items(), [](auto& item) { return item.readAttributedString(); });
}
std::optional<TextObject> PasteboardContentsItemsWrapper::readText() {
    // An empty attributed string counts as no rich text, so the plain string is tried instead.
    auto rich = readAttributedString();
    if (rich && !rich->empty()) return TextObject(std::move(*rich));
    if (auto plain = readString()) return TextObject(std::move(*plain));
    return std::nullopt;
}
std::optional<TextObject> PasteboardContentsItemsWrapper::readLink() {
    return firstAnswer(items(), [](auto& item) { return item.readLink(); });
}
std::optional<platform::URL> PasteboardContentsItemsWrapper::readWebURL() {
    return firstAnswer(items(), [](auto& item) { return item.readWebURL(); });
}
platform::Image PasteboardContentsItemsWrapper::readIcns() {
    // Image is tested with isNull rather than truthiness, so firstAnswer doesn't fit here; the
    // null image means none was found.
    for (const auto& item : items())
        if (auto icon = item->readIcns(); !icon.isNull()) return icon;
    return {};
}
std::optional<platform::Data> PasteboardContentsItemsWrapper::readBookmarkForFileURL() {
    return firstAnswer(items(), [](auto& item) { return item.bookmarkForFileURL(); });
}

std::optional<PasteboardContentsItemsWrapper::FileURLAndTADAndItem>
PasteboardContentsItemsWrapper::readFileURLAndTADAndItem() {
    for (auto& item : items())
        if (auto found = item->readFileURLAndTAD())
            return FileURLAndTADAndItem{found->first, found->second, item};
    return std::nullopt;
}

std::optional<platform::URL> PasteboardContentsItemsWrapper::readFileURL() {
    auto found = readFileURLAndTADAndItem();
    return found ? std::optional(found->url) : std::nullopt;
}

void PasteboardContentsItemsWrapper::visitEachFileURL(
    const std::function<void(PasteboardContentsItem&, const platform::URL&)>& visit) {
    // Gated by the stored kinds column: if its fileURL bit is clear, no item is visited, even one
    // that holds a file URL.
    if (!(kinds() & Kinds::fileURL)) return;
    for (const auto& item : items())
        if (auto url = item->readFileURL()) visit(*item, *url);
}

std::optional<PasteboardContentsItemsWrapper::TADAndItem>
PasteboardContentsItemsWrapper::readImageTADAndItemIfQuasi(bool quasi) {
    for (auto& item : items())
        if (auto entry = item->readImageTADIfQuasi(quasi)) return TADAndItem{*entry, item};
    return std::nullopt;
}

platform::Image PasteboardContentsItemsWrapper::readImage() {
    // quasi false looks for image entries and true for quasi images. loadImageOrPDFImage falls
    // back to drawing the first page of a PDF.
    auto found = readImageTADAndItemIfQuasi(false);
    return found ? found->entry.loadImageOrPDFImage(diskCache(*this).get()) : platform::Image();
}

platform::Image PasteboardContentsItemsWrapper::readQuasiImage() {
    auto found = readImageTADAndItemIfQuasi(true);
    return found ? found->entry.loadImageOrPDFImage(diskCache(*this).get()) : platform::Image();
}

std::optional<platform::Data> PasteboardContentsItemsWrapper::readImageDataIfQuasi(bool quasi) {
    auto found = readImageTADAndItemIfQuasi(quasi);
    // A data-in-file entry answers its cache file's contents, not the URL stored in the entry.
    return found ? found->entry.resolveData(diskCache(*this).get()) : std::nullopt;
}

std::optional<PasteboardContentsItemsWrapper::TADAndItem>
PasteboardContentsItemsWrapper::readTADAndItemForType(const std::string& type) {
    for (auto& item : items())
        if (auto entry = item->readTADWithType(type)) return TADAndItem{*entry, item};
    return std::nullopt;
}

std::optional<platform::PDFPreview> PasteboardContentsItemsWrapper::readPDF() {
    // Matches the type exactly; the first item that has such an entry wins.
    auto found = readTADAndItemForType("com.adobe.pdf");
    return found ? found->entry.loadPDF(diskCache(*this).get()) : std::nullopt;
}

std::optional<platform::Data> PasteboardContentsItemsWrapper::readDrawing() {
    auto found = readTADAndItemForType("com.apple.drawing");
    return found ? found->entry.loadDrawing(diskCache(*this).get()) : std::nullopt;
}

// Accumulates into the caller's collection without clearing it first, so repeated calls add to
// earlier results.
void PasteboardContentsItemsWrapper::readDistinctTypesAndData(DistinctTypesAndData& distinct) {
    for (const auto& item : items())
        item->readDistinctTypesAndData(distinct);
}

std::uint64_t PasteboardContentsItemsWrapper::readDataLength() {
    std::uint64_t length = 0;
    for (const auto& item : items())
        length += item->readDataLength();
    return length;
}

std::string PasteboardContentsItemsWrapper::readShortDesc() {
    std::size_t types = 0;
    Items all = items();
    for (const auto& item : all)
        types += item->readTypeCount();
    // 32 bytes comfortably hold a pointer printed with %p.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // Example: "<entity> 0x… (2 items, 5 types, 1234 data bytes)". readDataLength walks the items
    // a second time.
    return std::string(entityName) + " " + address + " (" + std::to_string(all.size()) +
           " items, " + std::to_string(types) + " types, " + std::to_string(readDataLength()) +
           " data bytes)";
}

bool PasteboardContentsItemsWrapper::readIfSameContentsAs(PasteboardContentsItemsWrapper& other) {
    // Comparing an object with itself short-cuts to true. Otherwise items are compared pairwise in
    // order, so the same items in another order are not the same contents.
    if (&other == this) return true;
    Items mine = items(), theirs = other.items();
    if (mine.size() != theirs.size()) return false;
    for (std::size_t index = 0; index < mine.size(); ++index)
        if (!mine[index]->readIfSameContentsAs(*theirs[index])) return false;
    return true;
}

bool PasteboardContentsItemsWrapper::readIfApproxSupersetOfItem(PasteboardContentsItem& item) {
    // True when the given item is an approximate subset of any one of this wrapper's items.
    for (const auto& mine : items())
        if (item.readIfApproxSubsetOf(*mine)) return true;
    return false;
}

bool PasteboardContentsItemsWrapper::readIfApproxSubsetOf(PasteboardContentsItemsWrapper& other) {
    if (&other == this) return true;
    Items mine = items();
    // Each of my items must be covered by some item of other. The same item of other may cover
    // several of mine: the count check is the only limit on that.
    if (mine.size() > other.items().size()) return false;
    for (const auto& item : mine)
        if (!other.readIfApproxSupersetOfItem(*item)) return false;
    return true;
}

void PasteboardContentsItemsWrapper::readDetailsIntoString(std::string& out,
                                                           PasteboardContentsItemsWrapper* other) {
    // The " <DIFF>" mark appears only when there is something to compare against and the value
    // differs.
    auto mark = [&](bool differs) { return other && differs ? " <DIFF>" : ""; };
    // snprintf cuts a line longer than 128 bytes instead of overflowing the buffer.
    char line[128];
    std::snprintf(line, sizeof line, "Wrapper %p: crc64 %llu%s, kinds 0x%llx%s\n",
                  static_cast<const void*>(this), static_cast<unsigned long long>(crc64()),
                  mark(other && other->crc64() != crc64()),
                  static_cast<unsigned long long>(kinds()),
                  mark(other && other->kinds() != kinds()));
    out += line;
    Items mine = items();
    Items theirs = other ? other->items() : Items();
    for (std::size_t index = 0; index < mine.size(); ++index) {
        // An index past the end of other's items is marked as differing. Items that only other has
        // are not listed.
        out += "(" + std::to_string(index) + ")" + mark(index >= theirs.size()) + " ";
        mine[index]->readDetailsIntoString(out,
                                           index < theirs.size() ? theirs[index].get() : nullptr);
    }
}

std::shared_ptr<PasteboardContents> PasteboardContentsItemsWrapper::contents() {
    if (!context()) return nullptr;
    // Finds the PasteboardContents whose itemsWrapper points at this object, fetching at most one.
    // Without a context the answer is null.
    auto found =
        context()->fetch<PasteboardContents>(FetchRequest::forEntity(PasteboardContents::entityName)
                                                 .where(key("itemsWrapper") == objectID())
                                                 .limit(1));
    return found.empty() ? nullptr : found.front();
}

// MARK: Memory

void PasteboardContentsItemsWrapper::turnItemsIntoFaults() {
    if (!context()) return;
    // Only the items are refreshed, each with false; the wrapper's own columns are left as they
    // are.
    for (const auto& item : items())
        context()->refresh(*item, false);
}
