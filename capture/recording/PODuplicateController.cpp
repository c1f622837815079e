#include "capture/recording/PODuplicateController.h"

#include "capture/recording/PasteboardRecorder.h"
#include "model/POEventer.h"
#include "model/PasteboardContentsList.h"
#include "platform/base/UserDefaults.h"

#include <variant>

namespace {

// How long after the program put a clipping on the pasteboard a copy of the same text is
// taken for that clipping: the user copying back what was just pasted.
constexpr double copiedJustAfterSeconds = 1.0;

} // namespace

std::shared_ptr<PODuplicateController>
PODuplicateController::createForRecorder(std::shared_ptr<PasteboardRecorder> recorder,
                                         ListOfNewlyRecorded listOfNewlyRecorded) {
    std::shared_ptr<PODuplicateController> controller(
        new PODuplicateController(std::move(recorder)));
    // Weak: the controller keeps the recorder, and the recorder keeps the hook.
    std::weak_ptr<PODuplicateController> weak = controller;
    controller->recorder_->duplicateOfContents =
        [weak, list = std::move(listOfNewlyRecorded)](const Contents& contents) -> Contents {
        const auto self = weak.lock();
        return self ? self->duplicateOfNewlyRecorded(contents, list) : nullptr;
    };
    return controller;
}

PODuplicateController::PODuplicateController(std::shared_ptr<PasteboardRecorder> recorder)
    : recorder_(std::move(recorder)), poEventer_(std::make_unique<POEventer>()) {
    exposeProperty("findsNewDuplicates", findsNewDuplicates_);
    exposeProperty("findsOldDuplicates", findsOldDuplicates_);
    poEventer_->beforeDuplicatingPOsBy(nullptr, [this](const POEventer::Payload& objects) {
        if (!findsOldDuplicates() || !objects) return;
        PasteboardContents::Clippings clippings;
        for (const auto& object : *objects)
            if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
                clippings.push_back(std::move(clipping));
        refreshDatesOfDuplicatedContents(clippings);
    });
}

PODuplicateController::~PODuplicateController() = default;

PODuplicateController::Contents
PODuplicateController::duplicateOfNewlyRecorded(const Contents& contents,
                                                const ListOfNewlyRecorded& listOfNewlyRecorded) {
    if (findsOldDuplicates())
        if (auto duplicate = contents->mostRecentlyCreatedDuplicate()) return duplicate;

    if (!findsNewDuplicates() &&
        !platform::UserDefaults::standard().boolForKey("AlwaysFindsNewDuplicates"))
        return nullptr;
    auto candidate = lastCopiedMatchingNew(contents);
    if (!candidate || !listOfNewlyRecorded) return candidate;
    const auto list = listOfNewlyRecorded();
    if (!list) return candidate;
    return candidate->list() == list ? candidate : nullptr;
}

PODuplicateController::Contents
PODuplicateController::lastCopiedMatchingNew(const Contents& contents) {
    // Only a clipping of the store can be answered: the objects known are enough, and
    // unknown contents are not read (another application's read would wait for it).
    Contents current;
    if (const auto& objects = recorder_->knownPasteboardObjects(); !objects.empty())
        if (const auto* clipping = std::get_if<Contents>(&objects.front())) current = *clipping;

    if (current && !current->trashDate() && current != contents) {
        const auto used = contents->lastUseDate();
        const auto& refreshed = recorder_->currentPasteboardObjectsRefreshDate();
        if (used && refreshed) {
            const double since = *used - *refreshed;
            if (since > 0 && since <= copiedJustAfterSeconds &&
                contents->hasSameContentsOrPlainTextAs(*current))
                return current;
        }
        if (contents->isApproxSubsetOfContents(*current)) return current;
    }

    if (!contents->context()) return nullptr;
    auto previous =
        PasteboardContents::mostRecentlyCreatedInMOC(*contents->context(), contents.get());
    if (!previous || previous == current) return nullptr;
    return contents->isApproxSubsetOfContents(*previous) ? previous : nullptr;
}

void PODuplicateController::refreshDatesOfDuplicatedContents(
    const PasteboardContents::Clippings& clippings) {
    const platform::Date now = platform::Date::now();
    for (const auto& clipping : clippings) {
        clipping->setLastUseDate(now);
        clipping->setCreationDate(now);
        // The queue orders by rank first: the rank of a clipping made now moves it too.
        if (auto* context = clipping->context())
            clipping->setRankInList(PasteboardContents::rankForNewContents(*context, now));
    }
}
