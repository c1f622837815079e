/*
 * Every public member takes the mutex. fetch and store first advance the visibility count through
 * tick and only then raise an injected fault, so an operation that fails still counts as one that
 * passed. Uploads wait in waiting_ until their count runs out, then get consecutive tokens in
 * stored_; fetch returns up to pageSize_ stored changes after the sequence number carried in a
 * token and stamps the current epoch on the new token. Faults are one-shot closures queued per
 * operation; drops are per-operation counters.
 */
#include "sync/InMemoryRemoteSite.h"

#include <algorithm>

namespace OV::Sync {

void InMemoryRemoteSite::addFault(Operation operation, std::function<void()> raise) {
    std::lock_guard lock(mutex_);
    faults_[operation].push_back(std::move(raise));
}

void InMemoryRemoteSite::dropNextConnection(Operation operation) {
    std::lock_guard lock(mutex_);
    ++drops_[operation];
}

void InMemoryRemoteSite::expireTokens() {
    std::lock_guard lock(mutex_);
    ++epoch_;
}

void InMemoryRemoteSite::setVisibilityDelay(int operations) {
    std::lock_guard lock(mutex_);
    // Negative delays count as 0.
    visibilityDelay_ = std::max(operations, 0);
}

void InMemoryRemoteSite::setReorderSeed(std::uint32_t seed) {
    std::lock_guard lock(mutex_);
    reorderSeed_ = seed;
}

void InMemoryRemoteSite::setPageSize(std::size_t size) {
    std::lock_guard lock(mutex_);
    pageSize_ = std::max<std::size_t>(size, 1);
}

void InMemoryRemoteSite::raiseFault(Operation operation) {
    auto& faults = faults_[operation];
    if (faults.empty()) return;
    // The fault is moved out and popped before it runs, so each fires once even though it throws;
    // the lock guard of the caller releases the mutex as the throw unwinds.
    const auto raise = std::move(faults.front());
    faults.pop_front();
    raise();
}

bool InMemoryRemoteSite::takeDrop(Operation operation) {
    int& drops = drops_[operation];
    if (drops == 0) return false;
    --drops;
    return true;
}

// Every waiting upload counts down, but only the front is released, so an upload never becomes
// visible before an earlier one, even if the delay was lowered between them.
void InMemoryRemoteSite::tick() {
    for (auto& waiting : waiting_)
        --waiting.operationsLeft;
    // Tokens are given when a change becomes visible, so no client can skip past it.
    while (!waiting_.empty() && waiting_.front().operationsLeft <= 0) {
        for (auto& change : waiting_.front().changes)
            stored_.push_back({++lastToken_, std::move(change)});
        waiting_.erase(waiting_.begin());
    }
}

void InMemoryRemoteSite::checkFault(Operation operation) {
    std::lock_guard lock(mutex_);
    raiseFault(operation);
}

InMemoryRemoteSite::Page InMemoryRemoteSite::fetch(std::uint64_t token, bool& dropAfter) {
    std::lock_guard lock(mutex_);
    tick();
    raiseFault(Operation::download);
    // Token 0 (start from the beginning) is always accepted; a nonzero token from an earlier epoch
    // fails, e.g. one handed out in epoch 1 after expireTokens moved the epoch to 2.
    if (token != 0 && token >> epochShift != epoch_) {
        throw Error("Change token expired", changeTokenExpiredCode);
    }
    dropAfter = takeDrop(Operation::download);
    // The low 40 bits hold the sequence number; the epoch bits above are dropped here.
    const std::uint64_t after = token & ((std::uint64_t{1} << epochShift) - 1);
    Page page;
    // A page with no new changes hands back the token it was given.
    page.endToken = token;
    for (const Stored& stored : stored_) {
        if (stored.token <= after) continue;
        // Checked before adding, so a page holds at most pageSize_ changes.
        if (page.changes.size() == pageSize_) break;
        page.changes.push_back(stored.change);
        // E.g. epoch 2 and sequence number 7 give (2 << 40) | 7.
        page.endToken = (epoch_ << epochShift) | stored.token;
    }
    if (reorderSeed_ != 0) {
        // Seeding with the end token shuffles each page differently but reproducibly; only the
        // order within the page changes, and endToken stays that of the last stored change.
        std::mt19937 random(reorderSeed_ + static_cast<std::uint32_t>(page.endToken));
        std::shuffle(page.changes.begin(), page.changes.end(), random);
    }
    return page;
}

void InMemoryRemoteSite::store(const std::vector<Change>& changes) {
    std::lock_guard lock(mutex_);
    tick();
    raiseFault(Operation::upload);
    waiting_.push_back({visibilityDelay_, changes});
    tick();
    // The changes are already queued for visibility, so a dropped connection reports failure for
    // an upload that did take effect.
    if (takeDrop(Operation::upload)) throw Error("Connection dropped", 0);
}

std::size_t InMemoryRemoteSite::deleteTombstonesBefore(std::int64_t time, std::size_t limit) {
    std::lock_guard lock(mutex_);
    std::size_t deleted = 0;
    // Visits changes in token order, so the oldest stored tombstones before `time` go first, and
    // no more than `limit` are removed.
    std::erase_if(stored_, [&](const Stored& stored) {
        if (deleted == limit || !stored.change.isTombstone() ||
            stored.change.physicalTime() >= time) {
            return false;
        }
        ++deleted;
        return true;
    });
    return deleted;
}

void InMemoryRemoteSite::deleteAll() {
    std::lock_guard lock(mutex_);
    stored_.clear();
    waiting_.clear();
    // The epoch moves on so every earlier token is rejected; lastToken_ is kept, so new sequence
    // numbers keep growing.
    ++epoch_;
}

std::vector<Change> InMemoryRemoteSite::visibleChanges() {
    std::lock_guard lock(mutex_);
    std::vector<Change> changes;
    for (const Stored& stored : stored_)
        changes.push_back(stored.change);
    return changes;
}

} // namespace OV::Sync
