#pragma once

// Keeps the change log from piling up base-history changes: a creator's base-history change
// that a later one of the same creator supersedes is deleted. The local change manager
// calls it as it logs local changes.
//
//     OV::Sync::BaseHistoryRemover remover(log);
//     remover.removePreviousChange(siteID, countOfTheNewBaseHistoryChange);

#include <cstdint>
#include <string>

namespace OV::Sync {

class ChangeLog;

class BaseHistoryRemover {
public:
    // `log` is not owned and must outlive the remover.
    explicit BaseHistoryRemover(ChangeLog& log) : log_(log) {}
    virtual ~BaseHistoryRemover() = default;

    // Deletes the creator's change just before `count` when it is a base-history change and
    // the creator's change just after `count` is one too.
    void removePreviousChangeIfFollowed(const std::string& creatorID, std::uint64_t count);
    // Deletes the creator's change just before `count` when it is a base-history change.
    void removePreviousChange(const std::string& creatorID, std::uint64_t count);

private:
    ChangeLog& log_;
};

} // namespace OV::Sync
