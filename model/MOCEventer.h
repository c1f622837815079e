#pragma once

#include "platform/base/ObserverToken.h"
#include "platform/store/ObjectChanges.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::store {
class Context;
}

// Work that must wait until a context has saved: deleting the files of deleted objects,
// copying files that arrived with synced objects. Each action runs once, after the next
// successful save of the context, on the saving queue; a reset through resetAll()
// (ContextExtras.h) drops the actions, and with them the deletions of files whose owners
// were never deleted for good.
//
//     eventer(context)->addOneTimeDidSaveAction([folder] { deleteInBackground(folder); });
//
// Every context has at most one, made on first request by eventer(context), living as
// long as the context.
class MOCEventer {
public:
    using Action = std::function<void()>;

    // An eventer that hears the did-saves of `context` only. Most callers want
    // eventer(context) instead, the context's own.
    static std::shared_ptr<MOCEventer> createWithMOC(platform::store::Context& context);

    void addOneTimeDidSaveAction(Action action);
    void removeOneTimeDidSaveActions();
    // Runs the actions added so far, in order, and forgets them. Actions added while they
    // run wait for the save after.
    void mocDidSave(const platform::store::ObjectChanges& changes);
    std::size_t oneTimeDidSaveActionCount() const;

private:
    MOCEventer() = default;

    mutable std::mutex mutex_;
    std::vector<Action> actions_;
    platform::ObserverToken didSave_;
};
