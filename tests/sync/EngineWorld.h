#pragma once

// One local site for engine tests: an engine over a local data double, on a serial run
// queue of its own, with a client of a shared in-memory remote site.

#include "foundation/runtime/DispatchRunQueue.h"
#include "model/DataIDMap.h"
#include "platform/base/UserDefaults.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/SyncEngine.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/FakeLocalData.h"
#include "tests/sync/MemorySiteInfo.h"

#include <future>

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
    std::unique_ptr<OV::Async::RunQueue> queue_ = OV::Async::DispatchRunQueue::create("SyncQueue");
    OV::Sync::SyncEngine engine_;
    OV::Sync::InMemoryRemoteSiteClient client_;
};
