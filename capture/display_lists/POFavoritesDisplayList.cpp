/*
 * Wraps one clippings list as a display list. The constructor builds the entries' fetch predicate
 * once from the list's object ID, and the title and icon setters change the list and then save its
 * context.
 */
#include "capture/display_lists/POFavoritesDisplayList.h"

#include "model/ContextExtras.h"

using platform::store::key;

// The predicate is fixed at construction: entries whose "list" is this list and whose trashDate is
// nil, so trashed clippings drop out of the display.
POFavoritesDisplayList::POFavoritesDisplayList(std::shared_ptr<PasteboardContentsList> list)
    : list_(std::move(list)),
      predicate_(key("list") == list_->objectID() && key("trashDate").isNil()) {}

std::shared_ptr<POFavoritesDisplayList>
POFavoritesDisplayList::create(std::shared_ptr<PasteboardContentsList> list) {
    return std::shared_ptr<POFavoritesDisplayList>(new POFavoritesDisplayList(std::move(list)));
}

void POFavoritesDisplayList::setIcon(const platform::Image& icon) {
    list_->setIcon(icon);
    saveList();
}

void POFavoritesDisplayList::setTitle(const std::string& title) {
    list_->setName(title);
    saveList();
}

// A failure is logged by saveOrError and the change stays in the context.
void POFavoritesDisplayList::saveList() {
    // Without a context the list still takes the change, but nothing is saved.
    if (auto* context = list_->context()) saveOrError(*context, "Can't save list");
}
