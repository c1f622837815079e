#include "model/PasteboardObjectGlobalID.h"

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"

#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// The same text on every machine: UTC, whole seconds, no locale.
std::string utcText(platform::Date date) {
    double seconds = date.secondsSince1970();
    std::time_t whole = std::isfinite(seconds) ? std::time_t(std::floor(seconds)) : 0;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

} // namespace

std::string deriveGlobalIDFromPasteboardObject(platform::store::ManagedObject& object) {
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object)) {
        auto wrapper = clipping->itemsWrapper();
        char hex[17];
        std::snprintf(hex, sizeof hex, "%" PRIx64, wrapper ? wrapper->crc64() : std::uint64_t(0));
        return "CLIP_" + std::string(hex) + "_" + utcText(clipping->creationDate());
    }
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object))
        return "LIST_" + list->name() + "_" + utcText(list->creationDate());
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object))
        return "APP_" + app->bundleID().value_or(app->name());
    assert(false && "Unsupported pasteboard object type");
    return {};
}
