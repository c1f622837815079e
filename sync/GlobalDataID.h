#pragma once

// Global data IDs: the names every site gives the same piece of synchronised data. They are
// derived from the data itself, so two machines that captured the same clipping on their
// own arrive at the same ID, and the change log maps them to the local IDs of this machine's
// store (see LogDataIDMap).
//
//     std::string id = OV::Sync::deriveGlobalIDFromClipping(crc64, creationDate);
//     // "CLIP_ab12cd_2024-05-01 10:00:00 +0000"
//
// Dates are written in UTC as "YYYY-MM-DD HH:MM:SS +0000" with the fraction of the second
// cut off, the same text on every machine whatever its time zone or locale.

#include "platform/base/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace OV::Sync {

// "CLIP_" + the CRC-64 of the clipping's items in lower-case hexadecimal without leading
// zeros + "_" + its creation date.
std::string deriveGlobalIDFromClipping(std::uint64_t crc64, platform::Date creationDate);
// "LIST_" + the list's name + "_" + its creation date; renaming a list changes its ID.
std::string deriveGlobalIDFromList(const std::string& name, platform::Date creationDate);
// "APP_" + the application's bundle ID, or its name when it has none.
std::string deriveGlobalIDFromApp(const std::optional<std::string>& bundleID,
                                  const std::string& name);

// Whether the ID names a clipping, a list or an application record.
bool isPasteboardObjectGlobalID(const std::string& globalDataID);
// Whether the ID names an application record.
bool isApplicationGlobalID(const std::string& globalDataID);

// A new random ID for a site (and for file names of uploaded data): an upper-case UUID text.
std::string makeNewSiteID();

} // namespace OV::Sync
