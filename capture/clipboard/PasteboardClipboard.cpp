#include "capture/clipboard/PasteboardClipboard.h"

#include "capture/clipboard/ClippingItem.h"
#include "capture/clipboard/StoredClipping.h"
#include "capture/recording/PasteboardContentsExtraction.h"
#include "foundation/runtime/Log.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/StoreStack.h"
#include "platform/base/UserDefaults.h"

#include <boost/core/demangle.hpp>
#include <cassert>
#include <typeinfo>

namespace OV {
namespace {

constexpr double minimumPollInterval = 0.1;

double resolvedPollInterval(double pollInterval) {
    if (pollInterval != 0.0) return pollInterval;
    const double configured =
        platform::UserDefaults::standard().floatForKey("PasteboardPollInterval");
    if (configured == 0) return PasteboardMonitor::defaultPollInterval;
    // Polling faster costs a share of the processor while nothing happens.
    return configured >= minimumPollInterval ? configured : minimumPollInterval;
}

} // namespace

PasteboardClipboard::PasteboardClipboard(std::shared_ptr<platform::Pasteboard> pasteboard,
                                         double pollInterval)
    : pasteboard_(std::move(pasteboard)), monitor_(std::make_unique<PasteboardMonitor>()) {
    assert(pasteboard_ && "Must provide pasteboard to PasteboardClipboard");
    monitor_->monitorPasteboard(pasteboard_, resolvedPollInterval(pollInterval),
                                [this](platform::Pasteboard&, bool changedNow) {
                                    if (changedNow) changed(*this);
                                    polled(*this, changedNow);
                                });
}

PasteboardClipboard::~PasteboardClipboard() = default;

std::unique_ptr<Clipping> PasteboardClipboard::readContents() {
    if (!scratch_) {
        platform::ErrorInfo error;
        scratch_ = StoreStack::initWithStoreURL(std::nullopt, StoreStack::StoreType::inMemory,
                                                "Pasteboard", &error);
        if (!scratch_) {
            logMessage("Can't make the clipboard's scratch store: %s", error.logText().c_str());
            return nullptr;
        }
    }
    auto contents = extractContentsIntoMOC(*pasteboard_, *scratch_->managedObjectContext());
    if (!contents) return nullptr;
    return std::make_unique<StoredClipping>(std::move(contents));
}

bool PasteboardClipboard::writeList(const DataList& list) {
    std::vector<platform::PasteboardItem> items;
    for (const auto& element : list) {
        if (const auto* text = dynamic_cast<const Text*>(element.get())) {
            items.push_back(text->nativeObject());
        } else if (const auto* item = dynamic_cast<const ClippingItem*>(element.get())) {
            items.push_back(item->nativeObject());
        } else {
            const Data& value = *element;
            logMessage("Unsupported data type written to the clipboard: %s",
                       boost::core::demangle(typeid(value).name()).c_str());
            return false;
        }
    }
    const std::int64_t ownChangeCount = pasteboard_->clearContents();
    platform::ErrorInfo error;
    if (!pasteboard_->writeObjects(items, &error)) {
        logMessage("Can't write to the clipboard: %s", error.logText().c_str());
        return false;
    }
    monitor_->ignoreNextChange(ownChangeCount);
    return true;
}

void DesktopClipboard::availableDataTypes(std::set<std::type_index>& types) {
    for (const auto& item : pasteboard().pasteboardItems())
        types.insert(PasteboardContentsItem::isTextBasedItemTypes(item.types())
                         ? std::type_index(typeid(Text))
                         : std::type_index(typeid(ClippingItem)));
}

} // namespace OV
