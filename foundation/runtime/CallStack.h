#pragma once

#include <cstddef>
#include <string>

namespace OV {

// The calling thread's call stack as text, one frame a line, innermost first: the frame's
// function and, where the binary's debug information tells, its source file and line.
// `skip` leaves out that many innermost frames (the callers of this that don't matter).
// For developer traces only: it takes milliseconds.
std::string callStackSymbols(std::size_t skip = 0);

} // namespace OV
