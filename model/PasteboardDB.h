#pragma once

#include "model/StoreStack.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The opened clipping store: the model "Pasteboard" in an SQLite file, with the disk cache
// "Asset" beside it attached, after the repairs older stores need. Its main-queue context
// is shared by the recorder, the queue, the queue window and every other user of clippings.
//
//     auto db = PasteboardDB::loadAtURL(clippingsStoreURL("Tovrelle"), true);
//     if (!db) return quit();   // the user has been told; never run on without a store
//     auto& context = db->mainMOC();
//
// One-time jobs leave marker wrappers in the store (an items wrapper with no items and a
// fixed crc64), so that each runs until its marker is saved and never again.
namespace platform {
struct ErrorInfo;

class DispatchQueue;
} // namespace platform

class PasteboardDB {
public:
    // The markers of the one-time jobs.
    static constexpr std::uint64_t unlinkedItemsRemovedMarker = 0x99ab81d3cd70e3f0;
    static constexpr std::uint64_t quasiImageKindsReadMarker = 0xa59b5ad10efa432f;
    static constexpr std::uint64_t linkStringsRefreshedMarker = 0xb340103f2bdd9a3c;

    // loadFromURL(); on failure shows "Unable to load your clippings database!" with the
    // error's description ("Unknown error." without one) and answers null, after which the
    // program must end.
    [[nodiscard]] static std::shared_ptr<PasteboardDB>
    loadAtURL(const platform::URL& storeURL, bool cleanUp,
              platform::store::StoreCheck check = platform::store::StoreCheck::atOpening);
    // Opens the store, moves an old "Cache" folder to "Asset", attaches the disk cache and,
    // with `cleanUp`, repairs and cleans the store. null with *error set when a step fails.
    // With StoreCheck::beforeWriting a store that opens without a write is checked by
    // checkStoreInBackground(), or else before its first write.
    static std::shared_ptr<PasteboardDB>
    loadFromURL(const platform::URL& storeURL, bool cleanUp, platform::ErrorInfo* error,
                platform::store::StoreCheck check = platform::store::StoreCheck::atOpening);

    // Checks a store opened unchecked on a worker thread of its own; damage found there is
    // handled as damage found in use (storeRecoveredNotification). Nothing when the store
    // has been checked.
    void checkStoreInBackground();

    const std::shared_ptr<platform::store::Context>& mainMOC() {
        return storeStack_->managedObjectContext();
    }
    const std::shared_ptr<StoreStack>& storeStack() const { return storeStack_; }
    void setStoreStack(std::shared_ptr<StoreStack> storeStack) {
        storeStack_ = std::move(storeStack);
    }

    // When the store file was damaged and has been recovered at this opening: what to tell
    // the user once (where the old file lies, how many clippings came back).
    const std::optional<std::string>& recoveryNotice() const { return recoveryNotice_; }
    // What that notice counts.
    struct RecoveryCounts {
        std::size_t clippings = 0; // now in the store
        std::size_t rebuilt = 0;   // of them, rebuilt around contents whose own row was lost
        // When the store's log was damaged: the clippings saved into it (just before the
        // damage) that came back, those saved that could not be recovered, and whether more
        // may be lost uncounted (part of the log could not be read at all).
        bool logDamaged = false;
        std::size_t fromLog = 0;
        std::size_t lost = 0;
        bool mayHaveLostMore = false;
    };
    // That notice: where the damaged file lies and what the counts say.
    static std::string recoveryNoticeText(const std::string& damagedPath,
                                          const RecoveryCounts& counts);
    // Posted on the main queue's default notification center (no sender) when the file is
    // found damaged while in use, replaced by what could be read of it and finished as at
    // opening; the text to tell the user (recoveryNoticeText()) is under
    // storeRecoveredNoticeKey (std::string).
    static constexpr const char* storeRecoveredNotification = "ClippingStoreRecoveredNotification";
    static constexpr const char* storeRecoveredNoticeKey = "notice";

    // The repairs an opening with clean-up makes to a store an older version wrote (missing
    // dates and ranks, kinds read by older rules, the one-time jobs), saved
    // repairBatchSize objects at a time. False with *error when a fetch or a save fails.
    static bool repair(platform::store::Context& context, platform::ErrorInfo* error);
    static constexpr std::size_t repairBatchSize = 1000;

    // Waits until the removal of unlinked items that the opening started has finished.
    void waitUntilCleanedUp();
    // The store is not closed under a running clean-up: it waits for it.
    ~PasteboardDB();

private:
    PasteboardDB() = default;
    // After a recovery (at opening, or of damage found in use): clippings whose contents
    // were lost go, those whose own row was lost come back around their surviving items, and
    // wrappers remade around their items read them again; large data of lost clippings that
    // the disk cache still holds comes back as clippings; answers the notice.
    std::string finishRecovery(const platform::store::StoreRecovery& recovery);
    // A clipping for each items wrapper (not a marker) that no clipping holds and that still
    // has items or a text; answers how many were made. Wrappers remade bare around their
    // items get their derived values back.
    static std::size_t rebuildLostClippings(platform::store::Context& context);

    // Where checkStoreInBackground() runs; it goes after the store (which stops a check
    // under way), waiting for the check to end.
    std::shared_ptr<platform::DispatchQueue> checkQueue_;
    std::shared_ptr<StoreStack> storeStack_;
    // The private context of the removal of unlinked items, while one was started.
    std::shared_ptr<platform::store::Context> cleanUpContext_;
    std::optional<std::string> recoveryNotice_;
    platform::ObserverToken recoveryObserver_;
};

// The store's place: the user's data folder ($XDG_DATA_HOME, else ~/.local/share), then
// `folder` ("Clippings" when nullopt), then `file` ("Pasteboard.storedata" when nullopt).
platform::URL clippingsStoreURL(const std::optional<std::string>& folder = std::nullopt,
                                const std::optional<std::string>& file = std::nullopt);
// The disk cache's root beside the store file: "Asset".
platform::URL assetFolderURLOfStore(const platform::URL& storeURL);
