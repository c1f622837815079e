#pragma once

// One site's clipping store wired to its sync engine the way the sync manager wires it: the
// pasteboard objects as the engine's local data and their change logger on the store's main
// context (a private-queue context here, so no main loop has to run). Edits are saved on
// the main context and wait for the logging tasks; the log is read back by global data ID.

#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "model/ContextExtras.h"
#include "model/DataIDMap.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalPasteboardObjectChangeLogger.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncEngine.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/model/Clippings.h"
#include "tests/sync/MemorySiteInfo.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

// The creation date (seconds since 1970) the tests give their clippings.
inline constexpr double created = 1'700'000'000;

class PasteboardObjectsWorld {
public:
    struct Entry {
        std::string localID;
        std::string creator;
        std::int64_t count = 0;
        std::int64_t physicalTime = 0;
        bool tombstone = false;
        bool operator==(const Entry&) const = default;
    };

    explicit PasteboardObjectsWorld(const std::string& siteID = "L",
                                    OV::Sync::InMemoryRemoteSite* server = nullptr)
        : siteInfo_(siteID) {
        platform::ErrorInfo error;
        store_ = platform::store::Store::openSQLite(pasteboardModel(),
                                                    folder_ / "Pasteboard.storedata", &error);
        EXPECT_TRUE(store_) << error.description;
        main_ = platform::store::Context::create(
            store_, platform::store::ConcurrencyType::privateQueue, "main");
        sources_ = std::make_unique<OV::Sync::LocalAppDataSet>();
        engine_ = std::make_unique<OV::Sync::SyncEngine>(
            *sources_, std::make_unique<MemorySiteInfo>(siteInfo_), folder_.path(), *queue_);
        engine_->integrator().setKeyStore(platform::UserDefaults::inMemory());
        auto added = OV::Sync::addNewLocalPOAndLogger(*sources_, loggers_, *engine_, main_);
        data_ = added.localData;
        logger_ = added.logger;
        logger_->didLog = [this] { ++didLogCount_; };
        logger_->logError = [this](OV::Error& error) {
            std::lock_guard lock(mutex_);
            errors_.push_back(error.message());
        };
        if (server) {
            client_ = std::make_unique<OV::Sync::InMemoryRemoteSiteClient>(*server, "Server");
            engine_->addRemoteSite(*client_);
        }
    }
    ~PasteboardObjectsWorld() {
        queue_->sync([] {});
        loggers_.clear();
        sources_.reset();
        engine_.reset();
    }

    // Runs `edit` on the main context, saves, and waits for what the save queued.
    void save(const std::function<void(platform::store::Context&)>& edit) {
        main_->performAndWait([&] {
            edit(*main_);
            EXPECT_FALSE(saveOrError(*main_, "test edit"));
        });
        settle();
    }
    // Runs `edit` on a context the logger doesn't watch and saves it: objects the log
    // never heard of.
    void saveUnlogged(const std::function<void(platform::store::Context&)>& edit) {
        auto context = createPrivate(store_);
        context->performAndWait([&] {
            edit(*context);
            EXPECT_FALSE(saveOrError(*context, "unlogged edit"));
        });
    }
    // Waits until the run queue and the main context are idle, twice over: a merge posts
    // from one to the other and back.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            queue_->sync([] {});
            main_->performAndWait([] {});
        }
    }
    void onQueue(const std::function<void()>& work) { queue_->sync(work); }

    // One sync round with the server.
    std::unique_ptr<OV::Error> syncRound() {
        std::promise<void> finished;
        std::unique_ptr<OV::Error> siteError;
        engine_->sync(
            {}, [&](std::unique_ptr<OV::Error> error, auto&) { siteError = std::move(error); },
            [&] { finished.set_value(); });
        finished.get_future().wait();
        settle();
        return siteError;
    }

    // Every data change of the log by global data ID.
    std::map<std::string, Entry> log() {
        std::map<std::string, Entry> entries;
        onQueue([&] {
            auto db = OV::SQLite::open(engine_->changeLogPath(), true);
            db->prepare("select globalDataID, ifnull(localDataID, ''), ifnull(creatorID, ''), "
                        "creatorCount, physicalTime, isTombstone from Changes where type = 0")
                ->forEachRow([&](OV::SQLiteRow& row, bool*) {
                    const auto text = [&](int column) {
                        const unsigned char* value = row.text(column);
                        return std::string(value ? reinterpret_cast<const char*>(value) : "");
                    };
                    entries[text(0)] =
                        Entry{text(1), text(2), row.int64(3), row.int64(4), row.int64(5) != 0};
                });
        });
        return entries;
    }

    std::string globalIDOf(const std::string& localID) {
        std::string globalID;
        onQueue([&] { globalID = engine_->dataIDMap().globalIDFromLocalID(localID); });
        return globalID;
    }

    // Reads on the main context.
    template <class T = platform::store::ManagedObject>
    std::shared_ptr<T> object(const std::string& localID) {
        std::shared_ptr<T> found;
        main_->performAndWait(
            [&] { found = std::dynamic_pointer_cast<T>(objectWithLocalID(*main_, localID)); });
        return found;
    }

    static std::shared_ptr<PasteboardContents> insertClipping(platform::store::Context& context,
                                                              std::uint64_t crc64, double created,
                                                              const std::string& text) {
        auto clipping = insertTextClipping(context, text);
        clipping->itemsWrapper()->setCrc64(crc64);
        clipping->setCreationDate(platform::Date::fromSecondsSince1970(created));
        clipping->setName(text);
        return clipping;
    }
    static std::shared_ptr<PasteboardContentsApp> insertApp(platform::store::Context& context,
                                                            const std::string& bundleID) {
        auto app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName("App " + bundleID);
        app->setBundleID(bundleID);
        return app;
    }
    static std::shared_ptr<PasteboardContentsList>
    insertList(platform::store::Context& context, const std::string& name, double created) {
        auto list = context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
        list->setName(name);
        list->setCreationDate(platform::Date::fromSecondsSince1970(created));
        return list;
    }

    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    ScratchFolder folder_;
    MemorySiteInfo siteInfo_;
    std::unique_ptr<OV::Async::RunQueue> queue_ = OV::Async::DispatchRunQueue::create("SyncQueue");
    std::shared_ptr<platform::store::Store> store_;
    std::shared_ptr<platform::store::Context> main_;
    std::unique_ptr<OV::Sync::LocalAppDataSet> sources_;
    std::unique_ptr<OV::Sync::SyncEngine> engine_;
    std::vector<std::unique_ptr<OV::Sync::LocalChangeLogger>> loggers_;
    std::unique_ptr<OV::Sync::InMemoryRemoteSiteClient> client_;
    OV::Sync::LocalPasteboardObjects* data_ = nullptr;
    OV::Sync::LocalPasteboardObjectChangeLogger* logger_ = nullptr;
    std::atomic<int> didLogCount_ = 0;
    std::mutex mutex_;
    std::vector<std::string> errors_;
};
