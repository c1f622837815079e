#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starting other programs on the user's behalf (a browser for a link, a mail program).
//
// The program itself runs with umask 077 so that what it writes holds the clipboard for the
// user's eyes only; a program it starts is the user's, not ours, and gets back the umask the
// user started Tovrelle with (a browser opened from a link saves downloads as the user's
// other programs do).

// The umask children get; the program's own is left as it is. Until it is set, children
// inherit the program's umask.
void setChildUmask(mode_t mask);

// Starts `arguments[0]` (looked up in PATH when it holds no '/') with `arguments` as its
// argument vector (no shell sees them) and the program's environment, under the children's
// umask. Answers the child's process id, which the caller reaps; -1 with errno set when it
// can't be found or started.
pid_t startChildProcess(const std::vector<std::string>& arguments);

} // namespace platform
