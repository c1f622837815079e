#pragma once

// One local site for engine tests: an engine over a local data double, on a serial run
// queue of its own, with a client of a shared in-memory remote site. A hook on that queue
// (`queue_->setBeforeAsync`) runs on the poster's thread before each post: a test holds a
// post there to order it against the engine's work, e.g. a round's start of its next site.

#include "foundation/runtime/DispatchRunQueue.h"
#include "model/DataIDMap.h"
#include "platform/base/UserDefaults.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/SyncEngine.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/FakeLocalData.h"
#include "tests/sync/MemorySiteInfo.h"

#include <functional>
#include <future>
#include <mutex>

// A serial run queue whose async posts first run a hook on the poster's thread.
class HookedRunQueue : public OV::Async::RunQueue {
public:
    void setBeforeAsync(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeAsync_ = std::move(hook);
    }

    void async(const std::function<void()>& work) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = beforeAsync_;
        }
        if (hook) hook();
        queue_->async(work);
    }
    void sync(const std::function<void()>& work) override { queue_->sync(work); }
    bool isCurrent() const override { return queue_->isCurrent(); }

private:
    std::unique_ptr<OV::Async::RunQueue> queue_ = OV::Async::DispatchRunQueue::create("SyncQueue");
    std::mutex mutex_;
    std::function<void()> beforeAsync_;
};

class EngineWorld {
public:
    EngineWorld(OV::Sync::InMemoryRemoteSite& server, const std::string& siteID)
        : engine_(data_, std::make_unique<MemorySiteInfo>(siteID), folder_.path(), *queue_),
          client_(server, "Server") {
        engine_.integrator().setKeyStore(platform::UserDefaults::inMemory());
        engine_.addRemoteSite(client_);
    }
    ~EngineWorld() {
        queue_->sync([] {});
    }

    // One round; the site's error, null on success.
    std::unique_ptr<OV::Error> round() {
        std::promise<void> finished;
        std::unique_ptr<OV::Error> siteError;
        engine_.sync(
            {}, [&](std::unique_ptr<OV::Error> error, auto&) { siteError = std::move(error); },
            [&] { finished.set_value(); });
        finished.get_future().wait();
        return siteError;
    }

    void onQueue(const std::function<void()>& work) { queue_->sync(work); }

    // Writes the object and logs it, as the change logger does.
    void write(const std::string& globalID, const std::string& text, std::int64_t time = 0) {
        onQueue([&] {
            data_.objects["local:" + globalID] = text;
            engine_.logDataWrite("local:" + globalID, globalID, time);
        });
    }

    // The text of the object the log maps the global ID to; empty when there is none.
    std::string text(const std::string& globalID) {
        std::string text;
        onQueue([&] {
            const auto found =
                data_.objects.find(engine_.dataIDMap().localIDFromGlobalID(globalID));
            if (found != data_.objects.end()) text = found->second;
        });
        return text;
    }

    ScratchFolder folder_;
    FakeLocalData data_;
    std::unique_ptr<HookedRunQueue> queue_ = std::make_unique<HookedRunQueue>();
    OV::Sync::SyncEngine engine_;
    OV::Sync::InMemoryRemoteSiteClient client_;
};
