#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The system log of this program: one line on standard error, led by the local time, the
// process name and the process and thread ids ("2026-12-12 18:30:01.123 tovrelle[812:815] ").
// Each line goes out in one write, so lines of concurrent callers never interleave.
//
// This is where lines that the host platform would send to its system log end up (the
// logger of namespace OV writes through it). Tests can divert the lines with
// `setSystemLogSink`.
void systemLog(std::string_view line);

// Formats like printf and writes the result with systemLog.
void systemLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces where lines go (nullptr restores standard error). The sink receives the bare
// line, without the time and process prefix. Meant for tests; not for concurrent switching.
void setSystemLogSink(std::function<void(std::string_view)> sink);

// The name the log prefix uses: the program's file name.
const std::string& processName();

} // namespace platform
