#pragma once

// Stamps local changes with the local site's creator time and logs them, keeping the site
// clock and the base history of the change log in step.
//
//     OV::Sync::Change change(localID, globalID);
//     changes.prepareNewLocalChange(change);   // creator time and wall-clock time
//     changes.addChange(change);               // logged; the site clock knows it
//
// Each operation lands whole or not at all: its writes share one savepoint ("add change",
// "replace data change"), and the site counter follows only after the commit, so a failed
// insert leaves the counter and the site clock as they were.

#include "sync/BaseHistoryRemover.h"

#include <cstdint>
#include <memory>

namespace OV::Sync {

class Change;
class ChangeLog;
class TimeManager;

class LocalChangeManager {
public:
    // Neither argument is owned; both must outlive the manager.
    LocalChangeManager(TimeManager& timeManager, ChangeLog& log);
    LocalChangeManager(const LocalChangeManager&) = delete;
    LocalChangeManager& operator=(const LocalChangeManager&) = delete;
    virtual ~LocalChangeManager() = default;

    // Gives the change the next local creator time and the physical time (now when 0); a
    // base-history change also gets the site clock with the new count as its clock.
    void prepareNewLocalChange(Change& change, std::int64_t physicalTime = 0);
    // Logs the change ("+"). A data change is logged with its creator time only; one that is
    // not pending also without its data and data locations, which are read from the store
    // when it is uploaded. A base-history change replaces the creator's previous one.
    void addChange(Change& change);
    // Removes the data change of the change's global data ID ("-").
    virtual void eraseDataChange(const Change& change);
    // Erases the old data change and adds the new one, both or neither.
    void replaceDataChange(const Change& oldChange, Change& newChange);

private:
    void logChange(Change& change);

    TimeManager& timeManager_;
    ChangeLog& log_;
    std::unique_ptr<BaseHistoryRemover> remover_;
};

} // namespace OV::Sync
