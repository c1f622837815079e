/*
 * A window counts as in the current Space unless the test moved it elsewhere.
 */
#include "platform/desktop/fake/FakeSpaces.h"

namespace platform {

bool FakeSpaces::isInCurrentSpace(WindowID window) {
    return !elsewhere_.contains(window);
}

} // namespace platform
