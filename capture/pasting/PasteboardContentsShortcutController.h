// Not used by the program yet: per-clipping keyboard shortcuts.
#pragma once

#include "model/PasteboardContents.h"
#include "platform/store/FetchedResultsController.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::store {
class Context;
}

// The clippings' own shortcuts: a clipping's `shortcut` holds a stored shortcut
// ("KCM:(18,256)", ShortcutString.h) or any other text. This controller keeps one clipping
// per shortcut, takes a shortcut from the clipping that had it when it is given to another,
// and announces every change on the default notification center (sender: the controller):
//
//     "shortcutMapEntryInserted"  {"rawShortcut": text, "newContents": clipping}
//     "shortcutMapEntryRemoved"   {"rawShortcut": text, "oldContents": clipping}
//
//     auto& shortcuts = PasteboardContentsShortcutController::shared();
//     shortcuts.syncShortcutsFromMOC(context);            // follow the store's clippings
//     shortcuts.assignShortcut("KCM:(18,256)", *clipping);
//
// Shortcuts are told apart by key code and modifiers (shift, option, control, command), not
// by how they read: the keypad's 1 and the main row's 1 are two shortcuts, and a change of
// keyboard layout changes no entry. Other text is its own key.
//
// Until syncShortcutsFromMOC, the maps stay empty and an assignment only sets the clippings'
// `shortcut` and posts the notifications; this is how trashing a clipping takes its shortcut
// (POTrash.h). Main thread, with the store's main-queue context; saving is the caller's task.
class PasteboardContentsShortcutController final
    : public platform::store::FetchedResultsController::Delegate {
public:
    using Clipping = std::shared_ptr<PasteboardContents>;

    static constexpr const char* shortcutMapEntryInsertedNotification = "shortcutMapEntryInserted";
    static constexpr const char* shortcutMapEntryRemovedNotification = "shortcutMapEntryRemoved";

    // The program's controller, made on first use.
    static PasteboardContentsShortcutController& shared();

    // What tells shortcuts apart: the canonical stored form of a stored shortcut with only
    // the four modifiers that count, else the text itself.
    static std::string shortcutKey(const std::string& rawShortcut);

    // The first call starts following the clippings with a shortcut in `context`; later
    // calls fetch again, or follow another context from then on.
    void syncShortcutsFromMOC(const std::shared_ptr<platform::store::Context>& context);

    // Gives `rawShortcut` (nothing or "" removes the clipping's) to the clipping, taking it
    // from the clipping that had it.
    void assignShortcut(const std::optional<std::string>& rawShortcut,
                        PasteboardContents& clipping);
    // The two halves of an assignment.
    void removeShortcutFromContents(PasteboardContents& clipping, const std::string& key);
    void addShortcut(const std::string& rawShortcut, PasteboardContents& clipping,
                     const std::string& key);

    // By shortcutKey().
    const std::map<std::string, Clipping>& shortcutMap() const { return shortcutMap_; }
    const std::map<std::string, std::string>& rawShortcuts() const { return rawShortcuts_; }

    void controllerDidChangeContent(platform::store::FetchedResultsController&) override;

private:
    void createShortcutMapsFromContentsArray();
    void post(const char* name, const std::string& rawShortcut, const Clipping& clipping,
              const char* contentsKey);

    std::shared_ptr<platform::store::FetchedResultsController> contentsWithShortcuts_;
    std::weak_ptr<platform::store::Context> followedContext_;
    std::map<std::string, Clipping> shortcutMap_;
    std::map<std::string, std::string> rawShortcuts_;
};
