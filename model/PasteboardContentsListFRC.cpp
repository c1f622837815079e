/*
 * Builds a fetched-results controller over the live lists sorted by name. It points the
 * controller's delegate at this object's own FRCDelegate and clears that pointer on destruction.
 */
#include "model/PasteboardContentsListFRC.h"

using platform::store::FetchRequest;
using platform::store::key;

std::shared_ptr<PasteboardContentsListFRC>
PasteboardContentsListFRC::createWithMOC(std::shared_ptr<platform::store::Context> context) {
    // The constructor is private, so make_shared can't call it and plain new is used.
    std::shared_ptr<PasteboardContentsListFRC> lists(new PasteboardContentsListFRC());
    lists->controller_ = platform::store::FetchedResultsController::create(
        std::move(context), FetchRequest::forEntity(PasteboardContentsList::entityName)
                                .where(key("trashDate").isNil())
                                .sortedBy("name"));
    // The delegate lives inside this object, while the controller is shared and can outlive it;
    // the destructor clears this pointer for that reason.
    lists->controller_->setDelegate(&lists->frcDelegate_);
    return lists;
}

PasteboardContentsListFRC::~PasteboardContentsListFRC() {
    controller_->setDelegate(nullptr);
}

PasteboardContentsList::Lists PasteboardContentsListFRC::listObjects() const {
    PasteboardContentsList::Lists lists;
    // Fetched objects that are not lists are skipped and never left as null entries.
    for (const auto& object : controller_->fetchedObjects())
        if (auto list = std::dynamic_pointer_cast<PasteboardContentsList>(object))
            lists.push_back(std::move(list));
    return lists;
}
