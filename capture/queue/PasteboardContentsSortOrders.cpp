/*
 * Maps each POSortTag to a display name, sort descriptors, the key paths to watch and the flags
 * for secondary orders. Every public function taking a tag validates it with checkedTag, which
 * aborts on an invalid tag. The shortcut and clipping-text comparators are plugged into the
 * descriptors for myShortcutsOnTop and alphabetical. Each case in
 * addSortedPasteboardContentsKeyPaths must name the keys its descriptors read, or the sorter
 * misses changes that disturb the order.
 */
#include "capture/queue/PasteboardContentsSortOrders.h"

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/text/CaseMapping.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ShortcutString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

using platform::Value;
using platform::store::ManagedObject;
using platform::store::Order;
using platform::store::SortDescriptor;

namespace {

// Stops the program before an invalid tag can index the name table or fall into a default case.
int checkedTag(int tag) {
    if (!isValidSortTag(tag)) {
        std::fprintf(stderr, "Invalid sort tag %d\n", tag);
        std::abort();
    }
    return tag;
}

// A value that is not a string, or that doesn't parse as a shortcut, gives nullopt and is then
// compared as raw text. Without modifiers the key's text is lower-cased.
std::optional<std::string> displayTextOfShortcut(const Value& value) {
    if (!value.isString()) return std::nullopt;
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    if (!parseShortcutString(value.asString(), keyCode, modifiers)) return std::nullopt;
    const std::string text = KeyboardShortcut::stringForKeyCode(keyCode, modifiers);
    return modifiers == 0 ? platform::lowercased(text) : text;
}

// An empty comparator is passed through when none is given.
SortDescriptor by(std::string keyPath, Order order, platform::store::ValueComparator compare = {}) {
    return {std::move(keyPath), order, std::move(compare), {}};
}

int compareStrings(const std::string& a, const std::string& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::optional<std::string> textOfClipping(ManagedObject& object) {
    auto* clipping = dynamic_cast<PasteboardContents*>(&object);
    if (!clipping) return std::nullopt;
    if (auto name = clipping->name()) return name;
    // The name takes precedence over the wrapper's plain string. Objects that are not clippings
    // have no text.
    if (auto wrapper = clipping->itemsWrapper()) return wrapper->string();
    return std::nullopt;
}

} // namespace

bool isValidSortTag(int tag) {
    // Valid tags are the contiguous range from undefined to mostRecentlyDeleted.
    return tag >= POSortTag::undefined && tag <= POSortTag::mostRecentlyDeleted;
}

std::string stringForPOSortOrder(int tag) {
    static const char* const names[] = {
        "Undefined Sort Order", "New Items on Top", "My Shortcuts on Top",
        "Most Recently Used",   "Most Often Used",  "Manual",
        "Starred Items on Top", "Alphabetical",     "Most Recently Deleted",
    };
    // The names are indexed by tag, so their order must follow POSortTag's numbering.
    return names[checkedTag(tag)];
}

std::vector<SortDescriptor> pasteboardContentsSortDescriptors(int tag, bool ascending) {
    // `down` is the reverse of `up`, so `ascending` flips every key together. Manual with
    // ascending true sorts rank descending, then creation date ascending.
    const Order up = ascending ? Order::ascending : Order::descending;
    const Order down = ascending ? Order::descending : Order::ascending;
    // Wraps a comparator function pointer in a callable to use as a ValueComparator.
    auto byValue = [&](int (*compare)(const Value&, const Value&)) {
        return [compare](const Value& a, const Value& b) { return compare(a, b); };
    };
    switch (checkedTag(tag)) {
    case POSortTag::undefined:
        return {};
    case POSortTag::newItemsOnTop:
        return {by("creationDate", up)};
    case POSortTag::myShortcutsOnTop:
        // Clippings with a shortcut come first by the length key, then they are ordered by
        // shortcut text in the opposite direction.
        return {by("shortcut.length", up, byValue(compareShortcutPresence)),
                by("shortcut", down, byValue(compareShortcuts))};
    case POSortTag::mostRecentlyUsed:
        return {by("lastUseDate", up)};
    case POSortTag::mostOftenUsed:
        return {by("useCount", up)};
    case POSortTag::manual:
        return {by("rankInList", down), by("creationDate", up)};
    case POSortTag::starredItemsOnTop:
        return {by("list.name", up)};
    case POSortTag::alphabetical:
        return {SortDescriptor::bySelf(compareClippingTexts, down)};
    // Only mostRecentlyDeleted reaches this case, since checkedTag has already stopped other
    // values.
    default:
        return {by("trashDate", up)};
    }
}

void addSortedPasteboardContentsKeyPaths(int tag, SortedKeyPaths& keyPaths) {
    switch (checkedTag(tag)) {
    case POSortTag::undefined:
        break;
    case POSortTag::newItemsOnTop:
        keyPaths.keys.insert("creationDate");
        break;
    case POSortTag::myShortcutsOnTop:
        keyPaths.keys.insert("shortcut");
        break;
    case POSortTag::mostRecentlyUsed:
        keyPaths.keys.insert("lastUseDate");
        break;
    case POSortTag::mostOftenUsed:
        keyPaths.keys.insert("useCount");
        break;
    case POSortTag::manual:
        keyPaths.keys.insert({"rankInList", "creationDate"});
        break;
    case POSortTag::starredItemsOnTop:
        // Watched through the clipping's list, matching the "list.name" descriptor.
        keyPaths.related["list"].insert("name");
        break;
    case POSortTag::alphabetical:
        keyPaths.keys.insert("name");
        // The alphabetical descriptor compares whole clippings, so both the name and the wrapper's
        // string are watched.
        keyPaths.related["itemsWrapper"].insert("string");
        break;
    default:
        keyPaths.keys.insert("trashDate");
        break;
    }
}

bool sortTagNeedsSecondaryOrder(int tag) {
    switch (checkedTag(tag)) {
    case POSortTag::myShortcutsOnTop:
    case POSortTag::mostOftenUsed:
    case POSortTag::starredItemsOnTop:
    case POSortTag::alphabetical:
    case POSortTag::mostRecentlyDeleted:
        return true;
    default:
        return false;
    }
}

bool sortTagServesAsSecondaryOrder(int tag) {
    switch (checkedTag(tag)) {
    case POSortTag::myShortcutsOnTop:
    case POSortTag::manual:
    case POSortTag::starredItemsOnTop:
        return false;
    default:
        return true;
    }
}

bool sortTagCanBeReversed(int tag) {
    // Validation only: every valid tag can be reversed.
    checkedTag(tag);
    return true;
}

int compareShortcutPresence(const Value& a, const Value& b) {
    const bool hasA = a.isNumber() && a.asInteger() != 0;
    const bool hasB = b.isNumber() && b.asInteger() != 0;
    // A non-zero number counts as having a shortcut. Values 3 and 0 give -1, and 0 and 0 give 0.
    return hasA == hasB ? 0 : (hasA ? -1 : 1);
}

int compareShortcuts(const Value& a, const Value& b) {
    const auto displayA = displayTextOfShortcut(a);
    const auto displayB = displayTextOfShortcut(b);
    // When neither value is a readable shortcut, the raw strings are compared, with non-strings
    // treated as empty.
    if (displayA && displayB) return compareStrings(*displayA, *displayB);
    if (displayA) return -1;
    if (displayB) return 1;
    return compareStrings(a.isString() ? a.asString() : std::string(),
                          b.isString() ? b.asString() : std::string());
}

int compareClippingTexts(ManagedObject& a, ManagedObject& b) {
    const auto textA = textOfClipping(a);
    const auto textB = textOfClipping(b);
    if (textA && textB)
        return compareStrings(platform::lowercased(*textA), platform::lowercased(*textB));
    if (textA) return -1;
    if (textB) return 1;
    return 0;
}
