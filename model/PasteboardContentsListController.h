// Not used by the program yet: user lists in the interface.
#pragma once

#include "model/PasteboardContentsList.h"

#include <memory>
#include <string>

namespace platform {
class UserDefaults;
}
namespace platform::store {
class Context;
}

// The user's live lists for a list view: sorted by name, after their rank when the user
// default "SortListsViewByRank" was YES when the controller first met its context.
//
//     controller.syncWithMOC(context);      // fetches again each time
//     controller.arrangedObjects();
class PasteboardContentsListController {
public:
    // On the standard defaults.
    PasteboardContentsListController();
    explicit PasteboardContentsListController(platform::UserDefaults& defaults)
        : defaults_(defaults) {}

    void syncWithMOC(std::shared_ptr<platform::store::Context> context);
    const PasteboardContentsList::Lists& arrangedObjects() const { return lists_; }
    std::shared_ptr<PasteboardContentsList> createListNamed(const std::string& name,
                                                            const platform::Image& icon);

private:
    platform::UserDefaults& defaults_;
    std::shared_ptr<platform::store::Context> context_;
    bool byRank_ = false;
    PasteboardContentsList::Lists lists_;
};
