#pragma once

#include "platform/desktop/WindowID.h"

#include <memory>

namespace platform {

// Tells whether a window of this program is on the virtual desktop the user looks at now
// (the desktop's "workspace"; one "Space"). The window code uses it to bring a window that
// was left on another desktop over to the current one instead of switching desktops.
//
// Chosen once per process like `Alerts`: the application sets `X11Spaces`
// (x11/X11Spaces.h), tests a `FakeSpaces` (fake/FakeSpaces.h). Until someone sets one,
// the desktop counts as having a single Space, so every window is in the current one.
//
//     if (!platform::Spaces::shared()->isInCurrentSpace(platform::windowIDOf(w))) ...
class Spaces {
public:
    virtual ~Spaces() = default;

    // Whether the window shows on the current desktop: it is there, or on all desktops.
    // A window the desktop knows nothing about counts as being here.
    virtual bool isInCurrentSpace(WindowID window) = 0;

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<Spaces> shared();
    // Chooses the implementation; nullptr goes back to the single-Space stand-in.
    static void setShared(std::shared_ptr<Spaces> spaces);
};

} // namespace platform
