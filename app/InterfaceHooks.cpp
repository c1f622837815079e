/*
 * Gives the display list a content-type predicate that casts each integer to a PresentationType
 * for pasteboardContentsPredicate.
 */
#include "app/InterfaceHooks.h"

#include "app/PasteboardContentsPresentationType.h"
#include "capture/PODisplayList.h"

void installInterfaceHooks() {
    PODisplayList::setContentTypePredicateFunction(
        [](std::int32_t type) { return pasteboardContentsPredicate(PresentationType(type)); });
}
