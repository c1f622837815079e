/*
 * Builds a fetched-results controller over clipping entities from a predicate, sort descriptors
 * and a fetch limit, and fetches once at creation. The fetched objects are then read back as a
 * list of clippings. Index paths are mapped onto that list.
 */
#include "model/PasteboardContentsFRC.h"

#include "model/FetchedResultsExtras.h"

using platform::store::FetchRequest;

std::shared_ptr<PasteboardContentsFRC> PasteboardContentsFRC::createAndFetchFromMOC(
    std::shared_ptr<platform::store::Context> context, const platform::store::Predicate& predicate,
    const std::vector<platform::store::SortDescriptor>& sortDescriptors, std::size_t fetchLimit) {
    auto request =
        FetchRequest::forEntity(PasteboardContents::entityName).where(predicate).limit(fetchLimit);
    for (const auto& sort : sortDescriptors)
        request.sortedBy(sort);
    auto frc = std::make_shared<PasteboardContentsFRC>();
    frc->controller_ =
        platform::store::FetchedResultsController::create(std::move(context), request);
    // A fetch error is reported to the user rather than thrown, so the caller receives the
    // controller whether or not the fetch succeeded.
    performFetchOrShowErrorWithTitle(*frc->controller_, "Unable to load list", "");
    return frc;
}

PasteboardContents::Clippings PasteboardContentsFRC::contentsObjects() const {
    PasteboardContents::Clippings clippings;
    // Fetched objects that are not PasteboardContents are dropped, so positions in this list can
    // differ from the controller's own when other objects are fetched.
    for (const auto& object : controller_->fetchedObjects())
        if (auto clipping = std::dynamic_pointer_cast<PasteboardContents>(object))
            clippings.push_back(std::move(clipping));
    return clippings;
}

PasteboardContents::Clippings
PasteboardContentsFRC::posAtIndexPaths(const std::vector<IndexPath>& paths) const {
    PasteboardContents::Clippings all = contentsObjects(), chosen;
    for (const auto& path : paths)
        if (path.segment() == 0 && path.entry() < all.size()) chosen.push_back(all[path.entry()]);
    return chosen;
}
