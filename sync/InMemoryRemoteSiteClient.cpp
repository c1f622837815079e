/*
 * Connects the engine's RemoteSiteClient calls to an InMemoryRemoteSite. A download runs as a
 * chain of tasks on the client's serial queue, each fetching the page after the previous page's
 * end token and handing it over as an InMemoryDownloadBatch; the committed token and cached clock
 * in State move only when the engine calls finishIntegration with such a batch. Uploads gather
 * changes in an InMemoryUploadBatch up to the batch size and are stored by one queued task.
 * Transfer counts under the mutex let a cancellation reach only transfers running at that moment,
 * and each change of State is passed to the durable-change observer with the mutex held.
 */
#include "sync/InMemoryRemoteSiteClient.h"

#include "foundation/runtime/DispatchRunQueue.h"

#include <vector>

namespace OV::Sync {

namespace {

class InMemoryDownloadBatch : public RemoteSiteDownloadBatch {
public:
    InMemoryDownloadBatch(std::vector<Change> changes, std::uint64_t endToken)
        : changes_(std::move(changes)), endToken_(endToken) {
        // The batch's clock merges every change's clock once here, ready for finishIntegration to
        // merge into the cached clock.
        for (const Change& change : changes_)
            merge(clock_, change.vectorClock());
    }

    std::uint64_t count() override { return changes_.size(); }
    std::unique_ptr<Change> releaseNextChange() override {
        if (next_ == changes_.size()) return nullptr;
        // Hands out a copy, one change per call in page order; null after the last.
        return std::make_unique<Change>(changes_[next_++]);
    }

    std::uint64_t endToken() const { return endToken_; }
    // Every change of the batch, as seen at the site.
    const VectorClock& clock() const { return clock_; }

private:
    std::vector<Change> changes_;
    std::size_t next_ = 0;
    std::uint64_t endToken_;
    VectorClock clock_;
};

class InMemoryUploadBatch : public RemoteSiteUploadBatch {
public:
    explicit InMemoryUploadBatch(std::size_t limit) : limit_(limit) {}

    bool addChange(const Change& change, const VectorClock&) override {
        // Refuses once full, so the engine starts another batch; the clock argument is not looked
        // at.
        if (changes_.size() >= limit_) return false;
        changes_.push_back(change);
        return true;
    }
    std::uint64_t recordCount() override { return changes_.size(); }
    // One record per change, so both counts are the same.
    std::uint64_t changeCount() override { return changes_.size(); }

    const std::vector<Change>& changes() const { return changes_; }

private:
    std::size_t limit_;
    std::vector<Change> changes_;
};

} // namespace

InMemoryRemoteSiteClient::InMemoryRemoteSiteClient(InMemoryRemoteSite& server, std::string name)
    : RemoteSiteClient(name), server_(server),
      queue_(Async::DispatchRunQueue::create("InMemoryRemoteSite." + name)) {}

InMemoryRemoteSiteClient::~InMemoryRemoteSiteClient() {
    // Waits for the work still queued, which uses this client.
    queue_->sync([] {});
}

void InMemoryRemoteSiteClient::setOnDurableChange(std::function<void(const State&)> observer) {
    std::lock_guard lock(mutex_);
    onDurableChange_ = std::move(observer);
}

InMemoryRemoteSiteClient::State InMemoryRemoteSiteClient::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

void InMemoryRemoteSiteClient::setState(const State& state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

// Mutex held.
void InMemoryRemoteSiteClient::durableChanged() {
    // Called with the mutex held, and std::mutex is not recursive: the observer must not call
    // state(), setState() or any other member that locks it.
    if (onDurableChange_) onDurableChange_(state_);
}

std::unique_ptr<Error> InMemoryRemoteSiteClient::takeCancellation(Transfer& transfer) {
    std::lock_guard lock(mutex_);
    // A cancellation is taken once: the flag is cleared, and the reason handed out, or a plain
    // "Cancelled" error when none was given.
    if (!transfer.cancelled) return nullptr;
    transfer.cancelled = false;
    return transfer.reason ? std::move(transfer.reason) : std::make_unique<Error>("Cancelled", 0);
}

void InMemoryRemoteSiteClient::endTransfer(Transfer& transfer) {
    std::lock_guard lock(mutex_);
    --transfer.running;
    // When the last transfer of its kind ends, an unused cancellation is cleared, so it cannot
    // reach a later transfer.
    if (transfer.running == 0) {
        transfer.cancelled = false;
        transfer.reason.reset();
    }
}

void InMemoryRemoteSiteClient::cancel(Transfer& transfer, std::unique_ptr<Error> reason) {
    std::lock_guard lock(mutex_);
    // Only what runs now is cancelled, never a later transfer.
    if (transfer.running == 0) return;
    transfer.cancelled = true;
    transfer.reason = std::move(reason);
}

void InMemoryRemoteSiteClient::downloadChanges(std::unique_ptr<VectorClock>, OnBatch onBatch,
                                               Done done) {
    {
        std::lock_guard lock(mutex_);
        ++download_.running;
    }
    // Every page of one download passes this same function as its done, so the running count drops
    // once, when the chain ends, and before the engine hears of it.
    auto finish = [this, done](std::unique_ptr<Error> error) {
        endTransfer(download_);
        done(std::move(error));
    };
    // The starting token is read when the task runs, not when the download is asked for.
    queue_->async([this, onBatch, finish] { downloadFrom(state().token, onBatch, finish); });
}

void InMemoryRemoteSiteClient::downloadFrom(std::uint64_t token, OnBatch onBatch, Done done) {
    // Checked before each page, so a cancel between pages ends the chain with its reason and
    // fetches nothing more.
    if (auto reason = takeCancellation(download_)) {
        done(std::move(reason));
        return;
    }
    InMemoryRemoteSite::Page page;
    bool dropAfter = false;
    try {
        page = server_.fetch(token, dropAfter);
    } catch (const Error& error) {
        // An expired token resets the durable token to 0 and reports the error; the download is
        // not retried here.
        if (error.code() == InMemoryRemoteSite::changeTokenExpiredCode) {
            // The next download starts over; what it repeats is skipped as integrated.
            std::lock_guard lock(mutex_);
            state_.token = 0;
            durableChanged();
        }
        done(error.clone());
        return;
    }
    // Nothing new ends the download without error and leaves the committed token as it is.
    if (page.changes.empty()) {
        done(nullptr);
        return;
    }
    onBatch(std::make_unique<InMemoryDownloadBatch>(std::move(page.changes), page.endToken),
            !synchronously_);
    if (dropAfter) {
        // The batch has already been handed over; the drop only ends the chain with an error.
        done(std::make_unique<Error>("Connection dropped", 0));
        return;
    }
    queue_->async(
        [this, token = page.endToken, onBatch, done] { downloadFrom(token, onBatch, done); });
}

void InMemoryRemoteSiteClient::cancelDownloads(std::unique_ptr<Error> reason) {
    cancel(download_, std::move(reason));
}

void InMemoryRemoteSiteClient::finishIntegration(RemoteSiteDownloadBatch& batch) {
    server_.checkFault(InMemoryRemoteSite::Operation::finishIntegration);
    auto* downloaded = dynamic_cast<InMemoryDownloadBatch*>(&batch);
    if (!downloaded) throw Error("Can't finish integration of a batch of another client", 0);
    std::lock_guard lock(mutex_);
    // max keeps the token from moving back when an earlier batch finishes integration after a
    // later one.
    state_.token = std::max(state_.token, downloaded->endToken());
    merge(state_.cachedClock, downloaded->clock());
    durableChanged();
}

std::unique_ptr<VectorClock> InMemoryRemoteSiteClient::cachedVectorClock() {
    server_.checkFault(InMemoryRemoteSite::Operation::cachedClock);
    std::lock_guard lock(mutex_);
    return std::make_unique<VectorClock>(state_.cachedClock);
}

void InMemoryRemoteSiteClient::mergeCachedVectorClock(const VectorClock& clock) {
    server_.checkFault(InMemoryRemoteSite::Operation::mergeClock);
    std::lock_guard lock(mutex_);
    merge(state_.cachedClock, clock);
    durableChanged();
}

std::unique_ptr<RemoteSiteUploadBatch> InMemoryRemoteSiteClient::newUploadBatch() {
    // A batch size of 0 counts as 1.
    return std::make_unique<InMemoryUploadBatch>(std::max<std::size_t>(uploadBatchSize_, 1));
}

void InMemoryRemoteSiteClient::uploadBatch(std::unique_ptr<RemoteSiteUploadBatch> batch,
                                           Done done) {
    // Held shared because the queued lambda must be copyable, which a captured unique_ptr is not.
    std::shared_ptr<RemoteSiteUploadBatch> shared = std::move(batch);
    {
        std::lock_guard lock(mutex_);
        ++upload_.running;
    }
    queue_->async([this, shared, done] {
        // A pending cancellation stops the upload before anything is stored.
        std::unique_ptr<Error> error = takeCancellation(upload_);
        if (!error) {
            try {
                // The batch must come from this client's newUploadBatch: the cast is not checked.
                server_.store(static_cast<InMemoryUploadBatch&>(*shared).changes());
            } catch (const Error& storeError) {
                error = storeError.clone();
            }
        }
        endTransfer(upload_);
        done(std::move(error));
    });
}

void InMemoryRemoteSiteClient::cancelUploads(std::unique_ptr<Error> reason) {
    cancel(upload_, std::move(reason));
}

void InMemoryRemoteSiteClient::deleteSomeOldestRemoteTombstonesCreatedBefore(std::int64_t time,
                                                                             Done done) {
    queue_->async([this, time, done] {
        // At most 100 tombstones a call; the count deleted is not passed on, and done always gets
        // no error.
        server_.deleteTombstonesBefore(time, 100);
        done(nullptr);
    });
}

void InMemoryRemoteSiteClient::deleteAllRemoteData(Done done) {
    queue_->async([this, done] {
        server_.deleteAll();
        done(nullptr);
    });
}

} // namespace OV::Sync
