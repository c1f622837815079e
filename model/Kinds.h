#pragma once

#include <cstdint>

// The kinds mask of clipping contents: one bit per kind of data found among the entries and
// items, OR-ed together (PasteboardContentsItemsWrapper::kinds). Stored as an unsigned
// 64-bit value; fetches test bits with key("kinds").bitAnd(Kinds::link) != 0.
namespace Kinds {
inline constexpr std::uint64_t text = 1;
inline constexpr std::uint64_t image = 2;
inline constexpr std::uint64_t icon = 4;
inline constexpr std::uint64_t quasiImage = 8;
inline constexpr std::uint64_t link = 16;
inline constexpr std::uint64_t fileURL = 32;
inline constexpr std::uint64_t microsoftDataObject = 64;
inline constexpr std::uint64_t webArchive = 128;
inline constexpr std::uint64_t videoEditorClipData = 256;
inline constexpr std::uint64_t webURL = 512;
inline constexpr std::uint64_t pdf = 1024;
inline constexpr std::uint64_t movie = 2048;
inline constexpr std::uint64_t drawing = 4096;
} // namespace Kinds
