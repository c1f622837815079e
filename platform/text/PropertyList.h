#pragma once

#include "platform/base/Data.h"
#include "platform/base/Value.h"

#include <optional>
#include <string_view>

namespace platform {

struct ErrorInfo;

// Reads property lists that other programs wrote, in the binary form ("bplist00") or the
// XML form, into plain Values: dictionaries, arrays, strings, integers, reals, booleans,
// data and dates. Keyed archives refer to their objects by UIDs, which come out as
// one-entry dictionaries {"CF$UID": n} (KeyedUnarchiver.h resolves them).
//
//     platform::ErrorInfo error;
//     if (auto plist = platform::propertyListFromData(data, &error);
//         plist && plist->isDictionary()) ...
//
// The data may be hostile. Besides malformed data, a property list is refused
// (kPropertyListTooComplex) when it nests more than kPropertyListMaxDepth containers deep,
// or when the objects a binary list shares between several places would, copied out to each
// place, grow it far beyond its size. Integers are read as signed 64-bit numbers.
std::optional<Value> propertyListFromData(const Data& data, ErrorInfo* error = nullptr);

inline constexpr std::string_view kPropertyListErrorDomain = "PropertyList";
inline constexpr int kPropertyListNotReadable = 1;
inline constexpr int kPropertyListTooComplex = 2;

inline constexpr std::size_t kPropertyListMaxDepth = 512;

// The key of the one-entry dictionaries that stand for UIDs.
inline constexpr std::string_view kPropertyListUIDKey = "CF$UID";

} // namespace platform
