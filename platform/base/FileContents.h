#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Data;
struct ErrorInfo;

// Reading and writing whole files, with the care stored data needs.

// The error domain of failures that carry an errno value as their code.
inline constexpr const char* posixErrorDomain = "POSIX";

// Replaces the file at `path` with `bytes` so that readers find the old file or the new one
// whole, never a part, even across a crash: the bytes go to a temporary file beside it, are
// flushed to disk, and the file is renamed into place; the folder is flushed too, or a crash
// could bring the old file back. The folder must exist.
//
// On failure nothing is left behind, the old file (if any) stays, and `error` says which
// step failed: domain `posixErrorDomain`, the errno value as code, and a description such
// as "can't write: No space left on device".
//
// `FileFlush::none` skips both flushes: readers still never see a part, and the file
// survives the program ending at any moment, but not a crash of the whole system. For
// state that is cheap to lose and written often.
enum class FileFlush { toDisk, none };
bool writeFileAtomically(const std::string& path, std::string_view bytes, ErrorInfo* error,
                         FileFlush flush = FileFlush::toDisk);

// The whole contents of the file at `path`, read once with a plain read loop (never mapped:
// a mapped file that shrinks faults on the next access), so the bytes and their count always
// agree even when the file changes later. Nothing when it can't be read; `errorNumber`, when
// given, then holds errno (ENOENT for a missing file).
std::optional<Data> readFileContents(const std::string& path, int* errorNumber = nullptr);

// The same for a file that anyone may have put in place, such as a settings file: only a
// regular file is read (a link to one counts), never a FIFO that would block, a device
// that never ends or a folder, which fail with EINVAL; a file of more than `maxBytes`
// fails with EFBIG, even when it grows while it is read.
std::optional<Data> readRegularFileContents(const std::string& path, std::size_t maxBytes,
                                            int* errorNumber = nullptr);

} // namespace platform
