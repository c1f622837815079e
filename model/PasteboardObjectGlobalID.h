#pragma once

#include "platform/base/Date.h"

#include <cstdint>
#include <string>

namespace platform::store {
class ManagedObject;
}

// The global data ID of a stored clipping, list or application: the name every site gives
// the same data, derived from the data itself ("CLIP_<crc64 in hex>_<creation date>",
// "LIST_<name>_<creation date>", "APP_<bundle identifier, else name>"; dates in UTC as
// "YYYY-MM-DD HH:MM:SS +0000"). The sync engine maps it to the object's localID; the
// reverse lookup is objectWithGlobalDataID() (DataIDMap.h).
//
// Any other object is a programming error (an assertion).
std::string deriveGlobalIDFromPasteboardObject(platform::store::ManagedObject& object);

// Appends the number in lower-case hexadecimal without leading zeros ("0" for 0), as the
// CRC-64 of a clipping's ID is written.
void appendGlobalIDHex(std::string& text, std::uint64_t value);
// Appends the date as global IDs write it: "YYYY-MM-DD HH:MM:SS +0000" in UTC, the fraction
// of the second cut off, the year without leading zeros as the C library writes it. Common
// dates are written from the number without the C library; the text is the same either way.
void appendGlobalIDDate(std::string& text, platform::Date date);
