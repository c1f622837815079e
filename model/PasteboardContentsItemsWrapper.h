#pragma once

#include "model/PasteboardContentsItem.h"
#include "platform/store/ManagedObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {
class Context;
class Store;
} // namespace platform::store
class DiskCache;
class PasteboardContents;

// The most bytes of text a wrapper's `string` keeps. A longer text lives whole only in its
// items (in a cache file, at that size), and `string` holds its beginning, cut at a
// character, for lists, sorting and searches: so the text is stored once, not once more in
// the database and its write-ahead log.
inline constexpr std::size_t maxBytesOfStringInStore = maxBytesOfDataInStore;

// The items of a clipping and the values derived from them, as plain values: made where
// the costly part of making a clipping (large data written to cache files, the checksum,
// the text) may run on any thread, then turned into objects of a context at little cost.
// Its cache files are written: whoever drops it unused deletes them (discard()).
struct PreparedContents {
    struct Item {
        TADs typesAndData;
        std::optional<platform::Data> bookmarkForFileURL;
    };
    std::vector<Item> items;
    std::uint64_t kinds = 0;
    std::uint64_t crc64 = 0;
    std::optional<std::string> string;

    // Deletes the cache files its entries own.
    void discard(const DiskCache& diskCache) const;
};

// The contents of one clipping: its ordered items, and beside them the values derived from
// them so that lists, searches and duplicate checks never load the items: the plain
// `string`, the `kinds` mask and the `crc64` of the contents. Deleting a wrapper deletes its
// items.
//
//     auto wrapper = PasteboardContentsItemsWrapper::createWithTypesAndData(entries, context);
//     wrapper->crc64();    // equal values: the same contents, everywhere in the program
//
// Wrappers without items and fixed values mark one-time jobs of the store
// (createWithCRC64()).
class PasteboardContentsItemsWrapper : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContentsItemsWrapper";
    using Items = std::vector<std::shared_ptr<PasteboardContentsItem>>;

    Items items();
    std::optional<std::string> string();
    void setString(const std::optional<std::string>& string);
    std::uint64_t kinds();
    void setKinds(std::uint64_t kinds);
    std::uint64_t crc64();
    void setCrc64(std::uint64_t crc64);

    // MARK: Creation and copying

    static std::shared_ptr<PasteboardContentsItemsWrapper>
    createInMOC(platform::store::Context& context);
    // `addItems` appends the wrapper's items; the derived values are computed after it.
    static std::shared_ptr<PasteboardContentsItemsWrapper>
    createInMOC(platform::store::Context& context,
                const std::function<void(PasteboardContentsItemsWrapper&)>& addItems);
    static std::shared_ptr<PasteboardContentsItemsWrapper>
    createWithTypesAndData(const TADs& entries, platform::store::Context& context);
    // One item per pasteboard item, in order; of two or more, the empty code-editor items
    // go last.
    static std::shared_ptr<PasteboardContentsItemsWrapper>
    createWithItems(const std::vector<platform::PasteboardItem>& pasteboardItems,
                    platform::store::Context& context,
                    const std::function<bool(const std::string&)>& avoidReading = {});
    static std::shared_ptr<PasteboardContentsItemsWrapper>
    createWithCRC64(std::uint64_t crc64, std::uint64_t kinds,
                    const std::optional<std::string>& string, platform::store::Context& context);
    // The items createWithItems() would make, prepared in a context of the store's own on
    // the calling thread (any thread): large data goes to the store's disk cache, and the
    // pasteboard items' bytes are let go as soon as it holds them.
    static PreparedContents
    prepareWithItems(std::vector<platform::PasteboardItem> pasteboardItems,
                     const std::shared_ptr<platform::store::Store>& store,
                     const std::function<bool(const std::string&)>& avoidReading = {});
    // A wrapper of prepared items, taking their derived values as they are.
    static std::shared_ptr<PasteboardContentsItemsWrapper>
    createWithPrepared(const PreparedContents& prepared, platform::store::Context& context);
    std::shared_ptr<PasteboardContentsItemsWrapper> cloneInMOC(platform::store::Context& context);
    void setPropertiesFrom(PasteboardContentsItemsWrapper& other);
    // Appends empty items up to `count`, or deletes the items from `count` on.
    void adjustItemsCount(std::size_t count);
    // Appends an item (of the same context).
    void appendItem(const std::shared_ptr<PasteboardContentsItem>& item);

    // MARK: Derived values

    // The kinds, then the string (whose rule reads the kinds), then the checksum.
    void refreshOtherPropertiesAfterChangingItems();
    void readKindsAndRefresh();
    void refreshString();
    // The whole text `string` stands for (its rule below), however long; nullopt without
    // text.
    std::optional<std::string> computeString();
    // The whole text: `string` itself when it can't have been cut, else computeString().
    std::optional<std::string> wholeString();
    std::uint64_t computeCRC64();
    static std::optional<std::size_t> countHavingCRC64(std::uint64_t crc64,
                                                       platform::store::Context& context,
                                                       platform::ErrorInfo* error);

    // MARK: Readers (the first item with an answer gives it)

    std::shared_ptr<PasteboardContentsItem> itemAtIndex(std::size_t index);
    std::shared_ptr<PasteboardContentsItem> itemMatchingCondition(
        const std::function<bool(const PasteboardContentsItemTypeAndData&, bool& stop)>& condition);
    std::vector<TADs> arrayOfTADs();
    std::optional<std::string> readString();
    std::optional<platform::AttributedString> readAttributedString();
    // Rich text when it is not empty, else plain text.
    std::optional<TextObject> readText();
    std::optional<TextObject> readLink();
    std::optional<platform::URL> readWebURL();
    platform::Image readIcns();
    std::optional<platform::Data> readBookmarkForFileURL();
    struct FileURLAndTADAndItem {
        platform::URL url;
        PasteboardContentsItemTypeAndData entry;
        std::shared_ptr<PasteboardContentsItem> item;
    };
    std::optional<FileURLAndTADAndItem> readFileURLAndTADAndItem();
    std::optional<platform::URL> readFileURL();
    // Only when the kinds carry the file-URL bit: each item with a file URL, in order.
    void visitEachFileURL(
        const std::function<void(PasteboardContentsItem&, const platform::URL&)>& visit);
    struct TADAndItem {
        PasteboardContentsItemTypeAndData entry;
        std::shared_ptr<PasteboardContentsItem> item;
    };
    std::optional<TADAndItem> readImageTADAndItemIfQuasi(bool quasi);
    platform::Image readImage();
    platform::Image readQuasiImage();
    std::optional<platform::Data> readImageDataIfQuasi(bool quasi);
    std::optional<TADAndItem> readTADAndItemForType(const std::string& type);
    std::optional<platform::PDFPreview> readPDF();
    std::optional<platform::Data> readDrawing();
    void readDistinctTypesAndData(DistinctTypesAndData& distinct);
    std::uint64_t readDataLength();
    std::string readShortDesc();
    bool readIfSameContentsAs(PasteboardContentsItemsWrapper& other);
    bool readIfApproxSupersetOfItem(PasteboardContentsItem& item);
    bool readIfApproxSubsetOf(PasteboardContentsItemsWrapper& other);
    void readDetailsIntoString(std::string& out, PasteboardContentsItemsWrapper* other);
    // The clipping of this wrapper.
    std::shared_ptr<PasteboardContents> contents();

    // MARK: Memory

    // Turns every item back into a fault, so their entries leave memory.
    void turnItemsIntoFaults();
};
