// Not used by the program yet: fetched-results lists of the interface (recent objects, display
// lists).
#pragma once

#include "foundation/observing/IndexPath.h"
#include "model/PasteboardContents.h"
#include "platform/store/FetchedResultsController.h"

#include <cstddef>
#include <memory>
#include <vector>

// A controller of clippings made and fetched in one call, for the lists of the interface:
//
//     auto frc = PasteboardContentsFRC::createAndFetchFromMOC(
//         context, key("trashDate").isNil(),
//         {{"rankInList", Order::descending}, {"creationDate", Order::ascending}}, 0);
//     frc->contentsObjects();
//
// A failed fetch is shown to the user ("Unable to load list") and the controller still
// comes back, empty.
class PasteboardContentsFRC {
public:
    static std::shared_ptr<PasteboardContentsFRC>
    createAndFetchFromMOC(std::shared_ptr<platform::store::Context> context,
                          const platform::store::Predicate& predicate,
                          const std::vector<platform::store::SortDescriptor>& sortDescriptors,
                          std::size_t fetchLimit);

    const std::shared_ptr<platform::store::FetchedResultsController>& controller() const {
        return controller_;
    }
    PasteboardContents::Clippings contentsObjects() const;
    // The clippings at the paths, in their order; paths with no clipping are left out.
    PasteboardContents::Clippings posAtIndexPaths(const std::vector<IndexPath>& paths) const;

private:
    std::shared_ptr<platform::store::FetchedResultsController> controller_;
};
