#pragma once

#include <memory>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

namespace platform::store {
class Context;
class Store;
} // namespace platform::store

// The clean-ups of the clipping store: removing items that no clipping reaches (once, until
// its marker is saved), and deleting at launch the newest clippings that a setting asks for.
class PasteboardDBCleanup {
public:
    // Removes the unlinked items in a private context of its own, unless the store carries
    // the marker of an earlier removal. The items are found before it returns; they are
    // deleted afterwards on that context's queue. The context is handed back (or null when
    // nothing was to be done) so that a caller can wait for it.
    static std::shared_ptr<platform::store::Context>
    mayCleanUpDBWithCoordinator(const std::shared_ptr<platform::store::Store>& store);
    static void removeOrphanedItems(const std::shared_ptr<platform::store::Context>& context);
    // Deletes the N newest clippings, trashed ones included, where N is the integer under
    // `key` (nothing below 1), saves, and removes the key.
    static void deleteMostRecentlyCreatedItemsInMOC(platform::store::Context& context,
                                                    const std::string& key,
                                                    platform::UserDefaults& defaults);
    // The same on the standard defaults.
    static void deleteMostRecentlyCreatedItemsInMOC(platform::store::Context& context,
                                                    const std::string& key);
};
