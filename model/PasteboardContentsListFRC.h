// Not used by the program yet: user lists in the interface.
#pragma once

#include "foundation/observing/FRCDelegate.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/FetchedResultsController.h"

#include <memory>

// A controller of the user's live lists by name, whose changes its FRCDelegate re-posts as
// notifications (FRCObserver.h). Not fetched yet when made:
//
//     auto lists = PasteboardContentsListFRC::createWithMOC(context);
//     auto observer = FRCObserver<...>::create(&lists->frcDelegate());
//     lists->controller()->performFetch();
class PasteboardContentsListFRC {
public:
    static std::shared_ptr<PasteboardContentsListFRC>
    createWithMOC(std::shared_ptr<platform::store::Context> context);
    ~PasteboardContentsListFRC();

    const std::shared_ptr<platform::store::FetchedResultsController>& controller() const {
        return controller_;
    }
    const FRCDelegate& frcDelegate() const { return frcDelegate_; }
    PasteboardContentsList::Lists listObjects() const;

private:
    PasteboardContentsListFRC() = default;

    FRCDelegate frcDelegate_;
    std::shared_ptr<platform::store::FetchedResultsController> controller_;
};
