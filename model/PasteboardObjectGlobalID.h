#pragma once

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
