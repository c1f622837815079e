/*
 * Installs the display lists' content-type filter, turning each stored number back into a
 * presentation type.
 */
#include "app/application/InterfaceHooks.h"

#include "app/presentation/PasteboardContentsPresentationType.h"
#include "capture/display_lists/PODisplayList.h"

void installInterfaceHooks() {
    PODisplayList::setContentTypePredicateFunction(
        [](std::int32_t type) { return pasteboardContentsPredicate(PresentationType(type)); });
}
