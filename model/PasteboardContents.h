#pragma once

#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContentsItem.h"
#include "platform/desktop/PasteboardItem.h"
#include "platform/store/ManagedObject.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Date;
} // namespace platform

namespace platform::store {
class Context;
}
class PasteboardContentsApp;
class PasteboardContentsItemsWrapper;
struct PreparedContents;
class PasteboardContentsList;

// One clipping: what was on the pasteboard at one moment, with its dates, use, place in the
// queue and in a user list, its source application and its trash state (live while
// trashDate is nil). Its contents hang in an items wrapper, so the clipping stays small.
//
//     auto clipping = PasteboardContents::createWithTypesAndData(entries, context);
//     if (auto earlier = clipping->mostRecentlyCreatedDuplicate()) ...   // same crc64, live
//
// Deleting a clipping posts "PasteboardContentsWillBeDeletedNotification" (user info
// "object": the clipping) and lets go of its source application, deleting an application
// that this leaves without clippings unless it is blacklisted or the context's switch
// mayDeleteAppOnDeletion is off. The switch belongs to one context: a merge turns it off in
// its target only, so clippings deleted by the merge keep their applications while other
// contexts go on as usual. The wrapper and its items go with the clipping; its list stays.
//
// Reading contents (comparisons, checksums, descriptions) leaves no items in memory that
// were not there before: see preserveAnyFaultsOfItemsDuring().
class PasteboardContents : public platform::store::ManagedObject {
public:
    static constexpr const char* entityName = "PasteboardContents";
    static constexpr const char* willBeDeletedNotification =
        "PasteboardContentsWillBeDeletedNotification";
    using Clippings = std::vector<std::shared_ptr<PasteboardContents>>;

    std::optional<std::string> name();
    void setName(const std::optional<std::string>& name);
    platform::Date creationDate();
    void setCreationDate(platform::Date date);
    std::optional<platform::Date> lastUseDate();
    void setLastUseDate(const std::optional<platform::Date>& date);
    std::uint64_t useCount();
    void setUseCount(std::uint64_t count);
    std::optional<double> rowHeight();
    void setRowHeight(const std::optional<double>& height);
    std::optional<std::string> desc();
    void setDesc(const std::optional<std::string>& desc);
    std::optional<std::int64_t> rankInList();
    void setRankInList(const std::optional<std::int64_t>& rank);
    std::optional<std::string> shortcut();
    void setShortcut(const std::optional<std::string>& shortcut);
    std::optional<platform::Date> trashDate();
    void setTrashDate(const std::optional<platform::Date>& date);
    // When the clipping was pasted out of the queue, saved with the paste: a pasted clipping
    // leaves the queue, and one that a crash kept in the store is deleted at the next start
    // rather than pasted again. Local to this store: never copied or synced.
    std::optional<platform::Date> pasteDate();
    void setPasteDate(const std::optional<platform::Date>& date);

    std::shared_ptr<PasteboardContentsItemsWrapper> itemsWrapper();
    bool setItemsWrapper(const std::shared_ptr<PasteboardContentsItemsWrapper>& wrapper);
    std::shared_ptr<PasteboardContentsList> list();
    bool setList(const std::shared_ptr<PasteboardContentsList>& list);
    std::shared_ptr<PasteboardContentsApp> application();
    bool setApplication(const std::shared_ptr<PasteboardContentsApp>& application);

    // Display information the queue and the interface attach; never stored. Cleared when
    // the object turns into a fault and after every change of contents. Any thread.
    std::any info() const;
    void setInfo(std::any info);
    // A load of the clipping's data failed (never stored).
    bool failedToLoad() const { return failedToLoad_; }
    void setFailedToLoad(bool failed) { failedToLoad_ = failed; }

    // Whether deleting a clipping in `context` may delete its source application (true
    // unless switched off there).
    static bool mayDeleteAppOnDeletion(const platform::store::Context& context);
    static void setMayDeleteAppOnDeletion(const platform::store::Context& context, bool may);

    // MARK: Creation and copying

    static std::shared_ptr<PasteboardContents> createInMOC(platform::store::Context& context);
    // A clipping created now (one date for creation and last use), ranked by that date,
    // with the wrapper `makeWrapper` makes in the context.
    static std::shared_ptr<PasteboardContents>
    createInMOC(platform::store::Context& context,
                const std::function<std::shared_ptr<PasteboardContentsItemsWrapper>(
                    platform::store::Context&)>& makeWrapper);
    static std::shared_ptr<PasteboardContents>
    createWithTypesAndData(const TADs& entries, platform::store::Context& context);
    static std::shared_ptr<PasteboardContents>
    createWithItems(const std::vector<platform::PasteboardItem>& pasteboardItems,
                    platform::store::Context& context,
                    const std::function<bool(const std::string&)>& avoidReading = {});
    // A new clipping of contents prepared elsewhere (PasteboardContentsItemsWrapper::
    // prepareWithItems()): only their rows are made here.
    static std::shared_ptr<PasteboardContents>
    createWithPrepared(const PreparedContents& prepared, platform::store::Context& context);
    // A copy in `context` with the attributes, info and a clone of the wrapper; list and
    // application are not copied.
    std::shared_ptr<PasteboardContents> cloneInMOC(platform::store::Context& context);
    // The same attributes and info; then the contents: copied into the own wrapper, the own
    // wrapper deleted when the other has none, or the other's cloned when this has none.
    void setPropertiesFrom(PasteboardContents& other);
    // rankInList = minus the whole seconds of creationDate since 1970, cut toward zero.
    void setRankInListWithNegativeCreationDate();
    // The rank of a clipping made at `date` in `context`, as creation gives it: that of
    // rankForCreationDate(), put below the live clippings ranked within the last stretch
    // (1000) at or below it, so clippings made within one second get distinct ranks in the
    // order they were made, the newest lowest.
    static std::int64_t rankForNewContents(platform::store::Context& context, platform::Date date);
    static std::int64_t rankForCreationDate(platform::Date date);
    // Takes over the other clipping's wrapper, deleting the own.
    void receiveItemsFromContents(PasteboardContents& other);
    // Sets the wrapper again (so observers of the clipping hear of it), runs `change`, then
    // refreshes the wrapper's derived values and clears info.
    void refreshAfterChange(const std::function<void()>& change);

    // MARK: Contents

    std::uint64_t crc64();
    DistinctTypesAndData distinctTypesAndData();
    // With a transformer, its items for the clipping; without, one item per stored item
    // (less those never written), each less the types `avoidWriting` names.
    using Transformer = std::function<std::vector<platform::PasteboardItem>(PasteboardContents&)>;
    std::vector<platform::PasteboardItem>
    pasteboardItemsByTransformer(const Transformer& transformer,
                                 const std::function<bool(const std::string&)>& avoidWriting = {});
    using Comparison = std::function<bool(PasteboardContents&, PasteboardContents&)>;
    // Equal checksums (0 for a clipping without wrapper), else `compare`'s answer (false
    // without one).
    bool hasSameContentsAs(PasteboardContents& other, const Comparison& compare = {});
    bool isApproxSubsetOfContents(PasteboardContents& other);
    // Equal checksums, or equal plain strings (a missing string equals nothing).
    bool hasSameContentsOrPlainTextAs(PasteboardContents& other);
    // Not deleted, and with a wrapper.
    bool isValid();
    // Removes the wrapper and its items from the set.
    void removeWrapperAndItemsFromSet(ObjectSet& objects);

    // MARK: Memory

    // Runs `work`; when the wrapper was a fault before, its items and the wrapper become
    // faults again afterwards (those with unsaved changes keep them).
    void preserveAnyFaultsOfItemsDuring(const std::function<void()>& work);
    void turnItemsIntoFaults();

    // MARK: Fetches (a failed fetch gives no result)

    // The newest other live clipping with the same checksum.
    std::shared_ptr<PasteboardContents> mostRecentlyCreatedDuplicate();
    static std::shared_ptr<PasteboardContents>
    mostRecentlyCreatedInMOC(platform::store::Context& context,
                             const PasteboardContents* otherThan);
    // Trashed clippings count too.
    static Clippings mostRecentlyCreated(bool newestFirst, platform::store::Context& context,
                                         std::size_t count);
    static std::shared_ptr<PasteboardContents> contentsInMOC(platform::store::Context& context,
                                                             const std::string& shortcut);
    // Up to `count` live clippings created just before (`older`) or just after the
    // clipping, newest first. Live clippings of the same date count by their place beside
    // the clipping; for a clipping that is not live, they are neither older nor newer, and
    // only those of other dates are taken.
    static Clippings mostRecentlyCreatedInMOC(platform::store::Context& context, std::size_t count,
                                              bool older, PasteboardContents& clipping);

    // MARK: Naming
    //
    // Proposals of a name from the contents: a link's page title, the clip names of
    // video-editor data, a PDF's document title. Each completion runs exactly once, on
    // whatever thread the answer came (the main loop for page titles, else at once).

    using NameProposal = std::function<void(const std::optional<std::string>& name)>;
    // Names an unnamed clipping with its proposal and saves ("Can't save derived contents
    // name"); the completion gets whether a name was set. The clipping is looked at again on
    // its context's queue: one deleted or named meanwhile is left alone.
    void mayDeriveNameAndDo(std::function<void(bool named)> completion);
    void proposeNameAndDo(NameProposal completion);
    void proposeNameForLinkAndDo(NameProposal completion);
    // The title of the web page at the address: "<title>" of an HTML answer fetched within
    // 5 seconds. None when "DisableLoadingTitlesFromWebLinks" is set.
    static void proposeNameForWebLink(const std::string& address, NameProposal completion);
    // The clip names of video-editor data joined by " + ". None when
    // "DisableLoadingDisplayNamesFromFCPXData" is set.
    void proposeNameForFCPXDataAndDo(NameProposal completion);

    // MARK: Descriptions

    // "Clipping 'name' created on <date>", for messages.
    std::string userDescription();
    std::string detailedDumpVs(PasteboardContents* other);

protected:
    void prepareForDeletion() override;
    void didTurnIntoFault() override { setInfo({}); }

private:
    mutable std::mutex infoMutex_;
    std::any info_;
    std::atomic<bool> failedToLoad_ = false;
};
