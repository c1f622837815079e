/*
 * Keeps the clippings' shortcuts in two maps keyed by shortcutKey(): one maps each key to the
 * clipping that holds it, the other to the text the clipping stores. syncShortcutsFromMOC sets up
 * a fetched results controller over the clippings whose shortcut isn't nil and rebuilds the maps
 * from its results. Each later content change arrives at controllerDidChangeContent, which
 * rebuilds the maps again and posts the differences. assignShortcut edits one clipping through
 * removeShortcutFromContents and addShortcut. Those two change the clipping's shortcut, change the
 * maps while a store is followed, and post one notification each.
 */
#include "capture/pasting/PasteboardContentsShortcutController.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/HotKeys.h"
#include "platform/store/Context.h"
#include "shortcuts/ShortcutString.h"

using platform::store::FetchRequest;
using platform::store::key;
using platform::store::Order;

PasteboardContentsShortcutController& PasteboardContentsShortcutController::shared() {
    // Made with new and never deleted, so the returned reference stays valid to the program's end.
    static PasteboardContentsShortcutController* controller =
        new PasteboardContentsShortcutController;
    return *controller;
}

std::string PasteboardContentsShortcutController::shortcutKey(const std::string& rawShortcut) {
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    // Text that doesn't parse as a stored shortcut is its own key, unchanged.
    if (!parseShortcutString(rawShortcut, keyCode, modifiers)) return rawShortcut;
    // Masking drops the modifier bits outside significantModifiers, so two stored forms that
    // differ only in those bits give one key.
    return makeShortcutString(keyCode, modifiers & platform::HotKeys::significantModifiers);
}

void PasteboardContentsShortcutController::syncShortcutsFromMOC(
    const std::shared_ptr<platform::store::Context>& context) {
    // A followed context that has gone away locks to null, so it counts as another context and the
    // maps are rebuilt for the one passed in.
    if (!contentsWithShortcuts_ || followedContext_.lock() != context) {
        // The maps were of another context's clippings.
        shortcutMap_.clear();
        rawShortcuts_.clear();
        followedContext_ = context;
        contentsWithShortcuts_ = platform::store::FetchedResultsController::create(
            context, FetchRequest::forEntity(PasteboardContents::entityName)
                         .where(key("shortcut").isNotNil())
                         .sortedBy("shortcut", Order::ascending));
        // With the controller as delegate, each change in the fetched clippings reaches
        // controllerDidChangeContent.
        contentsWithShortcuts_->setDelegate(this);
    }
    platform::ErrorInfo error;
    // A failed fetch is only logged; the maps are still rebuilt from whatever objects the fetched
    // results controller holds.
    if (!contentsWithShortcuts_->performFetch(&error))
        platform::systemLog("Can't fetch the clippings with shortcuts: " + error.description);
    createShortcutMapsFromContentsArray();
}

void PasteboardContentsShortcutController::assignShortcut(
    const std::optional<std::string>& rawShortcut, PasteboardContents& clipping) {
    // The old shortcut goes first, so giving a clipping the shortcut it already has posts a
    // removal and then an insertion.
    if (const std::optional<std::string> old = clipping.shortcut(); old && !old->empty())
        removeShortcutFromContents(clipping, shortcutKey(*old));
    if (!rawShortcut || rawShortcut->empty()) return;
    const std::string newKey = shortcutKey(*rawShortcut);
    // If another clipping holds the same key, even under other text, it loses its shortcut before
    // this one gets it.
    if (const auto owner = shortcutMap_.find(newKey);
        owner != shortcutMap_.end() && owner->second.get() != &clipping)
        removeShortcutFromContents(*owner->second, newKey);
    addShortcut(*rawShortcut, clipping, newKey);
}

void PasteboardContentsShortcutController::removeShortcutFromContents(PasteboardContents& clipping,
                                                                      const std::string& key) {
    // Read before clearing, so the removal notice carries the text the clipping had.
    const std::string raw = clipping.shortcut().value_or("");
    clipping.setShortcut(std::nullopt);
    // rawShortcuts_ loses an entry only along with shortcutMap_; with no store followed both are
    // empty, and only the clipping and the notice change.
    if (shortcutMap_.erase(key) != 0) rawShortcuts_.erase(key);
    post(shortcutMapEntryRemovedNotification, raw,
         std::static_pointer_cast<PasteboardContents>(clipping.shared_from_this()), "oldContents");
}

void PasteboardContentsShortcutController::addShortcut(const std::string& rawShortcut,
                                                       PasteboardContents& clipping,
                                                       const std::string& key) {
    clipping.setShortcut(rawShortcut);
    auto shared = std::static_pointer_cast<PasteboardContents>(clipping.shared_from_this());
    // Only a followed store keeps maps.
    if (contentsWithShortcuts_) {
        // Overwrites any entry under this key; assignShortcut has already taken it from its former
        // holder.
        shortcutMap_[key] = shared;
        rawShortcuts_[key] = rawShortcut;
    }
    post(shortcutMapEntryInsertedNotification, rawShortcut, shared, "newContents");
}

void PasteboardContentsShortcutController::controllerDidChangeContent(
    platform::store::FetchedResultsController&) {
    createShortcutMapsFromContentsArray();
}

// Compares the maps with the clippings as they now stand and announces each difference.
void PasteboardContentsShortcutController::createShortcutMapsFromContentsArray() {
    std::map<std::string, Clipping> newMap;
    std::map<std::string, std::string> newRaw;
    for (const auto& object : contentsWithShortcuts_->fetchedObjects()) {
        auto clipping = std::static_pointer_cast<PasteboardContents>(object);
        const std::optional<std::string> raw = clipping->shortcut();
        if (!raw || raw->empty()) continue;
        const std::string key = shortcutKey(*raw);
        // Two results with one key: the later one in ascending shortcut order wins.
        newMap[key] = clipping;
        newRaw[key] = *raw;
    }
    // The old maps are taken out whole, so the loops below compare the two states.
    const auto oldMap = std::exchange(shortcutMap_, newMap);
    const auto oldRaw = std::exchange(rawShortcuts_, newRaw);
    for (const auto& [key, oldClipping] : oldMap) {
        const auto now = newMap.find(key);
        // Same key, same clipping: nothing is posted, even when the stored text differs only in
        // masked modifiers.
        if (now != newMap.end() && now->second == oldClipping) continue;
        post(shortcutMapEntryRemovedNotification, oldRaw.at(key), oldClipping, "oldContents");
        // The key stayed but moved to another clipping: a removal for the old holder, then an
        // insertion for the new one.
        if (now != newMap.end())
            post(shortcutMapEntryInsertedNotification, oldRaw.at(key), now->second, "newContents");
    }
    // Keys new to this rebuild get only an insertion.
    for (const auto& [key, clipping] : newMap)
        if (!oldMap.contains(key))
            post(shortcutMapEntryInsertedNotification, newRaw.at(key), clipping, "newContents");
}

void PasteboardContentsShortcutController::post(const char* name, const std::string& rawShortcut,
                                                const Clipping& clipping, const char* contentsKey) {
    // The controller is the sender; userInfo holds the shortcut text and the clipping under the
    // given contents key.
    platform::NotificationCenter::defaultCenter().post(
        name, this, {{"rawShortcut", rawShortcut}, {contentsKey, clipping}});
}
