/*
 * Watches clippings being added and, while the default is set, logs a detailed comparison between
 * the first added clipping and the most recently created other clipping in its context.
 */
#include "capture/recording/NewlyRecordedPODiffer.h"

#include "foundation/runtime/Log.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "platform/base/UserDefaults.h"

#include <atomic>

NewlyRecordedPODiffer::NewlyRecordedPODiffer() : poEventer_(std::make_unique<POEventer>()) {
    poEventer_->afterAddingPOsBy(nullptr, [](const POEventer::Payload& objects) {
        if (!platform::UserDefaults::standard().boolForKey("DiffNewlyRecordedContents")) return;
        // Only the first object of a batch is compared; missing or empty payloads and clippings
        // without a context are skipped.
        if (!objects || objects->empty()) return;
        const auto clipping = std::dynamic_pointer_cast<PasteboardContents>(objects->front());
        if (!clipping || !clipping->context()) return;
        // The static counter is shared by all instances and numbers only the comparisons actually
        // logged.
        static std::atomic<int> counter = 0;
        const auto previous =
            PasteboardContents::mostRecentlyCreatedInMOC(*clipping->context(), clipping.get());
        OV::logMessage("\n----------------------------------------------------------\n"
                       "              Previous vs. Newly Recorded (%d)\n"
                       "----------------------------------------------------------\n%s",
                       counter++,
                       previous ? previous->detailedDumpVs(clipping.get()).c_str() : "(null)");
    });
}

NewlyRecordedPODiffer::~NewlyRecordedPODiffer() = default;
