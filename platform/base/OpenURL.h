#pragma once

#include "platform/base/URL.h"

#include <functional>

namespace platform {

// Hands an address to the desktop so that the user's preferred application opens it: a web
// page in the browser, a "mailto:" address in the mail program, a file in its viewer.
//
// By default this starts `xdg-open` with the address as its only argument (no shell sees
// it) under the user's umask (ChildProcess.h) and answers whether the program could be
// started; what the desktop then does with the address is not reported back. The desktop
// layer, or a test, takes over with setOpenURLHandler.
bool openURLWithDesktop(const URL& url);

using OpenURLHandler = std::function<bool(const URL&)>;

// Routes openURLWithDesktop to `handler`; nullptr goes back to xdg-open.
void setOpenURLHandler(OpenURLHandler handler);

} // namespace platform
