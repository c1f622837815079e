/*
 * Builds global data IDs as text: a kind prefix, then the parts that tell the data apart, joined
 * by "_", with dates written by appendGlobalIDDate and the CRC by appendGlobalIDHex. The kind
 * checks look at the prefix alone. Site IDs are fresh UUID strings.
 */
#include "sync/GlobalDataID.h"

#include "model/PasteboardObjectGlobalID.h"
#include "platform/base/UUID.h"

namespace OV::Sync {

// The same text as the IDs the change logger derives from stored objects.
std::string deriveGlobalIDFromClipping(std::uint64_t crc64, platform::Date creationDate) {
    std::string id = "CLIP_";
    appendGlobalIDHex(id, crc64);
    id += '_';
    appendGlobalIDDate(id, creationDate);
    return id;
}

std::string deriveGlobalIDFromList(const std::string& name, platform::Date creationDate) {
    std::string id = "LIST_" + name + "_";
    appendGlobalIDDate(id, creationDate);
    return id;
}

std::string deriveGlobalIDFromApp(const std::optional<std::string>& bundleID,
                                  const std::string& name) {
    // Example: no bundle ID and the name "Notes" give "APP_Notes"; with a bundle ID present the
    // name is ignored.
    return "APP_" + bundleID.value_or(name);
}

bool isPasteboardObjectGlobalID(const std::string& globalDataID) {
    // Only the prefix is checked, so underscores inside a list name do not matter here.
    return globalDataID.starts_with("CLIP_") || globalDataID.starts_with("LIST_") ||
           isApplicationGlobalID(globalDataID);
}

bool isApplicationGlobalID(const std::string& globalDataID) {
    return globalDataID.starts_with("APP_");
}

std::string makeNewSiteID() {
    return platform::newUUIDString();
}

} // namespace OV::Sync
