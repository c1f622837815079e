#pragma once

#include "platform/base/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/SortDescriptor.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The orders a list of clippings can be shown in. Each sort tag has a display name, the
// sort descriptors that make the order, and the keys whose changes can disturb it (what a
// PasteboardContentsQueueSorter watches across saves). The queue uses tag 5 ("Manual":
// rank descending, then oldest first); the display lists let the user pick one.
//
//     auto sorts = pasteboardContentsSortDescriptors(POSortTag::manual, true);
//     SortedKeyPaths keys;
//     addSortedPasteboardContentsKeyPaths(POSortTag::manual, keys);   // rankInList, creationDate
//
// A tag outside 0-8 is a programming error: the three functions stop the program with
// "Invalid sort tag". Tags read from settings go through isValidSortTag() first.
namespace POSortTag {
inline constexpr int undefined = 0;
inline constexpr int newItemsOnTop = 1;
inline constexpr int myShortcutsOnTop = 2;
inline constexpr int mostRecentlyUsed = 3;
inline constexpr int mostOftenUsed = 4;
inline constexpr int manual = 5;
inline constexpr int starredItemsOnTop = 6;
inline constexpr int alphabetical = 7;
inline constexpr int mostRecentlyDeleted = 8;
} // namespace POSortTag

// The keys whose changes can move a clipping in a sorted list: keys of the clipping
// itself, and for the related objects ("itemsWrapper", "list", "application") the keys of
// that object that count.
struct SortedKeyPaths {
    std::set<std::string> keys;
    std::map<std::string, std::set<std::string>> related;

    bool operator==(const SortedKeyPaths&) const = default;
};

bool isValidSortTag(int tag);
std::string stringForPOSortOrder(int tag);
// Empty for tag 0 (no order). `ascending` flips every key.
std::vector<platform::store::SortDescriptor> pasteboardContentsSortDescriptors(int tag,
                                                                               bool ascending);
void addSortedPasteboardContentsKeyPaths(int tag, SortedKeyPaths& keyPaths);

// Used by the display lists when their sort tag changes.
bool sortTagNeedsSecondaryOrder(int tag);
bool sortTagServesAsSecondaryOrder(int tag);
bool sortTagCanBeReversed(int tag);

// MARK: Comparators (negative when the first value comes first in ascending order)

// On shortcut lengths: a clipping with a shortcut before one without.
int compareShortcutPresence(const platform::Value& a, const platform::Value& b);
// On stored shortcut texts ("KCM:(9,256)"): each compares as it reads on screen in the
// current keyboard layout (KeyboardShortcut), lower-cased when it has no modifiers, when
// it is a stored shortcut; when only one is, that one comes first.
int compareShortcuts(const platform::Value& a, const platform::Value& b);
// On clippings: by name, else plain text, ignoring case; with a text before without.
int compareClippingTexts(platform::store::ManagedObject& a, platform::store::ManagedObject& b);
