#include "app/application/SettingsFiles.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/LifeWatch.h"
#include "foundation/ui_support/RateAppController.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/Sanitizers.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Cache = std::shared_ptr<const PasteboardContentsCache>;

Cache infoOf(PasteboardContents& clipping) {
    auto info = clipping.info();
    return info.has_value() ? std::any_cast<Cache>(info) : nullptr;
}

OV::Async::RunQueueScheduler::Selector newestFirst() {
    return [](OV::Async::RunQueueScheduler::Pending& pending, const auto& run) {
        run(pending.empty() ? pending.end() : std::prev(pending.end()));
    };
}

// Counts the files written into a folder (each replaced or closed after writing), by name,
// from the kernel's own record of the folder.
class FolderWrites {
public:
    explicit FolderWrites(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    }
    ~FolderWrites() { close(fd_); }
    FolderWrites(const FolderWrites&) = delete;
    FolderWrites& operator=(const FolderWrites&) = delete;

    // The writes since the last call. The kernel queues an event as the write happens, so
    // what was written before this call is there.
    std::map<std::string, int> take() {
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len > 0) ++counts_[event->name];
                at += sizeof(inotify_event) + event->len;
            }
        }
        return std::exchange(counts_, {});
    }

private:
    int fd_;
    std::map<std::string, int> counts_;
};

// Records, from the loading threads, which clipping's cache is being built (by its text),
// how many builds run at once, and holds builds back until opened.
class BuildRecorder {
public:
    void operator()(PasteboardContentsCache& cache) {
        std::unique_lock lock(mutex_);
        order_.push_back(cache.text() ? plainStringOfObject(*cache.text()) : "?");
        highest_ = std::max(highest_, ++running_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --running_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (10 s at most) until `count` builds have started.
    bool waitForStarts(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return order_.size() >= count; });
    }
    std::vector<std::string> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    int highest() {
        std::lock_guard lock(mutex_);
        return highest_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> order_;
    int running_ = 0;
    int highest_ = 0;
    bool open_ = true;

public:
    void close() { open_ = false; }
};

class CacheLoaderTest : public OpenStoreTest {
protected:
    // A saved text clipping, so that background loads find it in the store.
    std::shared_ptr<PasteboardContents> savedClipping(const std::string& text) {
        auto clipping = PasteboardContents::createWithTypesAndData({textEntry(text)}, context());
        platform::ErrorInfo error;
        EXPECT_TRUE(context().save(&error)) << error.logText();
        return clipping;
    }

    // Loads in the background and runs the main loop until the caller's block has run.
    void loadAndWait(PasteboardContentsCacheLoader& loader,
                     const std::shared_ptr<PasteboardContents>& clipping,
                     std::shared_ptr<const PasteboardContentsCacheLimit> limit = nullptr) {
        int calls = 0;
        loader.loadCacheForContents(clipping, std::move(limit), true, [&] { ++calls; });
        ASSERT_TRUE(loop->runUntil([&] { return calls > 0; }));
        loop->runPending();
        EXPECT_EQ(calls, 1);
    }

    std::shared_ptr<platform::UserDefaults> defaultsFile() {
        return platform::UserDefaults::atPath(folder / "settings.json");
    }
};

TEST_F(CacheLoaderTest, ForegroundLoadStoresTheCacheOnTheClippingsQueue) {
    auto clipping = PasteboardContents::createWithTypesAndData({textEntry("hello")}, context());
    auto loader = PasteboardContentsCacheLoader::create();
    int calls = 0;
    loader->loadCacheForContents(clipping, nullptr, false, [&] { ++calls; });
    EXPECT_EQ(calls, 0) << "the result reaches the clipping on its context's queue";
    EXPECT_TRUE(loader->isLoadingCacheFor(clipping->localID()));
    loop->runPending();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(infoOf(*clipping));
    EXPECT_EQ(plainStringOfObject(*infoOf(*clipping)->text()), "hello");
    EXPECT_FALSE(clipping->failedToLoad());
    EXPECT_EQ(loader->loadingCount(), 0u);
}

TEST_F(CacheLoaderTest, BackgroundLoadWithANilLimitIsUnlimited) {
    auto clipping = savedClipping(std::string(3000, 'x'));
    auto loader = PasteboardContentsCacheLoader::create();
    loadAndWait(*loader, clipping);
    ASSERT_TRUE(infoOf(*clipping));
    EXPECT_EQ(plainStringOfObject(*infoOf(*clipping)->text()).size(), 3000u);
    EXPECT_FALSE(infoOf(*clipping)->shrunkText());

    auto limit = std::make_shared<PasteboardContentsCacheLimit>();
    limit->maxTextLength = 10;
    loadAndWait(*loader, clipping, limit);
    EXPECT_TRUE(infoOf(*clipping)->shrunkText());
}

// A clipping deleted before its background turn: the caller still hears the end, and the
// clipping leaves the table of loads under way (it used to stay there for good).
TEST_F(CacheLoaderTest, ClippingGoneBeforeItsTurnEndsItsLoad) {
    auto clipping = savedClipping("soon gone");
    context().deleteObject(clipping);
    platform::ErrorInfo error;
    ASSERT_TRUE(context().save(&error)) << error.logText();
    auto loader = PasteboardContentsCacheLoader::create(2, newestFirst());
    loadAndWait(*loader, clipping);
    EXPECT_TRUE(clipping->failedToLoad());
    EXPECT_FALSE(infoOf(*clipping));
    EXPECT_FALSE(loader->isLoadingCacheFor(clipping->localID()));
    EXPECT_EQ(loader->loadingCount(), 0u);
    // The loader's queue frees the place just after it handed the end to the main loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loader->scheduler()->runningCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(loader->scheduler()->runningCount(), 0u) << "its place is free again";
}

// The program died while building a clipping's cache: after a restart (a new settings
// object over the same file) the clipping is skipped for good.
TEST_F(CacheLoaderTest, ClippingMarkedUnfinishedIsSkippedAfterARestart) {
    auto clipping = savedClipping("poison");
    defaultsFile()->set(clipping->localID(), "CacheLoadingFailed"); // the run that died

    auto restarted = defaultsFile();
    ASSERT_EQ(restarted->stringForKey(clipping->localID()), "CacheLoadingFailed");
    auto loader = PasteboardContentsCacheLoader::create();
    loader->setUserDefaults(restarted);
    loader->setSkipsPreviousFailures(true);
    bool built = false;
    loader->setTransformLoadedCache([&](PasteboardContentsCache&) { built = true; });
    loadAndWait(*loader, clipping);
    EXPECT_FALSE(built) << "never decoded again";
    EXPECT_FALSE(infoOf(*clipping));
    EXPECT_TRUE(clipping->failedToLoad());
    EXPECT_EQ(defaultsFile()->stringForKey(clipping->localID()), "CacheLoadingFailed");

    // Without skipping, the marker is neither read nor written.
    loader->setSkipsPreviousFailures(false);
    loadAndWait(*loader, clipping);
    EXPECT_TRUE(built);
    EXPECT_TRUE(infoOf(*clipping));
    EXPECT_EQ(defaultsFile()->stringForKey(clipping->localID()), "CacheLoadingFailed");
}

// The program's classes can be watched by name, as the environment or the settings name
// them.
TEST_F(CacheLoaderTest, TheLoaderCanBeWatchedByName) {
    OV::LifeWatch::watchClassNamedBy("PasteboardContentsCacheLoader", std::nullopt);
    PasteboardContentsCacheLoader::createForQueueWindow().reset();
    EXPECT_EQ(OV::LifeWatch::counts(), (OV::LifeWatch::Counts{1, 1}));
    OV::LifeWatch::stop();
}

// The queue window's loader in the program skips such a clipping from the start.
TEST_F(CacheLoaderTest, TheProgramsLoaderSkipsAClippingThatCrashedIt) {
    auto clipping = savedClipping("poison");
    defaultsFile()->set(clipping->localID(), "CacheLoadingFailed");
    auto loader = PasteboardContentsCacheLoader::createForQueueWindow();
    loader->setUserDefaults(defaultsFile());
    bool built = false;
    loader->setTransformLoadedCache([&](PasteboardContentsCache&) { built = true; });
    loadAndWait(*loader, clipping);
    EXPECT_FALSE(built);
    EXPECT_TRUE(clipping->failedToLoad());

    // A clipping that loads leaves no marker behind.
    auto fine = savedClipping("fine");
    loadAndWait(*loader, fine);
    EXPECT_TRUE(infoOf(*fine));
    EXPECT_FALSE(defaultsFile()->stringForKey(fine->localID()));
}

// The guard is a mark in the marks file while the cache is built, gone after; the
// settings never see it.
TEST_F(CacheLoaderTest, SuccessfulLoadRemovesTheMarkItWrote) {
    auto clipping = savedClipping("fine");
    auto defaults = defaultsFile();
    auto loader = PasteboardContentsCacheLoader::create();
    loader->setUserDefaults(defaults);
    loader->setSkipsPreviousFailures(true);
    const std::string id = clipping->localID();
    const std::string marksFile = folder / "settings.cache-marks";
    std::vector<std::string> marksWhileBuilding;
    loader->setTransformLoadedCache([&](PasteboardContentsCache&) {
        marksWhileBuilding = platform::CrashMarks::marksInFile(marksFile);
    });
    std::mutex mutex;
    int settingsChanges = 0;
    auto token = defaults->addObserver(id, [&](const std::string&) {
        std::lock_guard lock(mutex);
        ++settingsChanges;
    });
    loadAndWait(*loader, clipping);
    EXPECT_EQ(marksWhileBuilding, std::vector<std::string>{id}) << "on disk while building";
    EXPECT_EQ(platform::CrashMarks::marksInFile(marksFile), std::vector<std::string>{});
    std::lock_guard lock(mutex);
    EXPECT_EQ(settingsChanges, 0);
    EXPECT_FALSE(defaults->stringForKey(id));
    EXPECT_FALSE(clipping->failedToLoad());
}

// A run killed while building a clipping's cache (here by its own handler, which the guard
// covers): the next run skips the clipping, and keeps it as failed with the settings' state
// so that every later run does too.
TEST_F(CacheLoaderTest, AClippingThatKilledTheLoaderIsSkippedFromTheNextRunOn) {
    if (underThreadSanitizer)
        GTEST_SKIP() << "ThreadSanitizer stops a forked child of a threaded process";
    auto poison = savedClipping("poison");
    auto fine = savedClipping("fine");
    const std::string id = poison->localID();
    for (int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        // The settings of this case's runs, in a folder of their own.
        const std::string home = folder / ("run-" + std::to_string(signal));
        auto defaults =
            platform::UserDefaults::atPath(home + "/Defaults.json", home + "/State.json");
        registerStateAndRenamedKeys(*defaults);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            alarm(30);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            PasteboardContentsCacheLoader::createCacheFor(
                *poison, nullptr, nullptr, true, [&](auto) { std::raise(signal); }, *defaults);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A sanitizer ends a process that met SIGSEGV with an error status.
        ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                    (signal == SIGSEGV && WIFEXITED(status) && WEXITSTATUS(status) != 3 &&
                     WEXITSTATUS(status) != 0))
            << "child status " << status;
        EXPECT_EQ(platform::CrashMarks::marksInFile(home + "/State.cache-marks"),
                  std::vector<std::string>{id});
        EXPECT_EQ(ScratchFolder::readFile(home + "/State.json").find(id), std::string::npos)
            << "the dead run wrote no state";

        auto loader = PasteboardContentsCacheLoader::createForQueueWindow();
        loader->setUserDefaults(defaults);
        std::vector<std::string> built;
        loader->setTransformLoadedCache([&](PasteboardContentsCache& cache) {
            built.push_back(plainStringOfObject(*cache.text()));
        });
        loadAndWait(*loader, poison);
        loadAndWait(*loader, fine);
        EXPECT_EQ(built, std::vector<std::string>{"fine"});
        EXPECT_TRUE(poison->failedToLoad());
        EXPECT_FALSE(fine->failedToLoad());
        EXPECT_EQ(platform::CrashMarks::marksInFile(home + "/State.cache-marks"),
                  std::vector<std::string>{})
            << "kept with the state instead";
        const std::string state = ScratchFolder::readFile(home + "/State.json");
        EXPECT_NE(state.find("\"" + id + "\": \"CacheLoadingFailed\""), std::string::npos) << state;
    }
}

// Copying plain text costs the state file no write: the crash guard around building a
// row's cache lives in a file of its own, written in place.
TEST_F(CacheLoaderTest, GuardedLoadsLeaveTheStateFileAlone) {
    auto defaults = platform::UserDefaults::atPath(folder / "Defaults.json", folder / "State.json");
    registerStateAndRenamedKeys(*defaults);
    defaults->set(RateAppController::usageCountKey, 1); // the state file exists
    auto loader = PasteboardContentsCacheLoader::createForQueueWindow();
    loader->setUserDefaults(defaults);
    FolderWrites writes(folder.path());
    for (const char* text : {"one", "two", "three"}) {
        auto clipping = savedClipping(text);
        writes.take();
        loadAndWait(*loader, clipping);
        EXPECT_TRUE(infoOf(*clipping));
        EXPECT_EQ(writes.take()["State.json"], 0) << "State.json rewrites for \"" << text << "\"";
    }
    EXPECT_EQ(writes.take()["Defaults.json"], 0);
}

TEST_F(CacheLoaderTest, WithCountOneLoadsRunOneAfterAnotherOnTheirOwnSerialQueue) {
    auto loader = PasteboardContentsCacheLoader::create(1, newestFirst());
    auto* queue = dynamic_cast<OV::Async::DispatchRunQueue*>(&loader->queue());
    ASSERT_TRUE(queue);
    EXPECT_TRUE(queue->queue().label().starts_with("POCacheLoader_0x"));
    BuildRecorder recorder;
    bool onLoaderQueue = true;
    loader->setTransformLoadedCache([&](PasteboardContentsCache& cache) {
        onLoaderQueue = onLoaderQueue && loader->queue().isCurrent();
        recorder(cache);
    });
    std::vector<std::shared_ptr<PasteboardContents>> clippings;
    for (const char* text : {"a", "b", "c", "d"})
        clippings.push_back(savedClipping(text));
    recorder.close();
    int done = 0;
    for (auto& clipping : clippings)
        loader->loadCacheForContents(clipping, nullptr, true, [&] { ++done; });
    ASSERT_TRUE(recorder.waitForStarts(1));
    EXPECT_EQ(loader->scheduler()->pendingCount(), 3u);
    recorder.open();
    ASSERT_TRUE(loop->runUntil([&] { return done == 4; }));
    EXPECT_EQ(recorder.order(), (std::vector<std::string>{"a", "d", "c", "b"}))
        << "the selector takes the newest waiting load";
    EXPECT_EQ(recorder.highest(), 1);
    EXPECT_TRUE(onLoaderQueue);
}

TEST_F(CacheLoaderTest, SchedulerLimitHoldsOnAConcurrentQueue) {
    auto loader = PasteboardContentsCacheLoader::create(2, newestFirst());
    BuildRecorder recorder;
    loader->setTransformLoadedCache([&](PasteboardContentsCache& cache) { recorder(cache); });
    std::vector<std::shared_ptr<PasteboardContents>> clippings;
    for (int i = 0; i < 6; ++i)
        clippings.push_back(savedClipping("clip " + std::to_string(i)));
    recorder.close();
    int done = 0;
    for (auto& clipping : clippings)
        loader->loadCacheForContents(clipping, nullptr, true, [&] { ++done; });
    ASSERT_TRUE(recorder.waitForStarts(2));
    EXPECT_EQ(loader->scheduler()->runningCount(), 2u);
    EXPECT_EQ(loader->scheduler()->pendingCount(), 4u);
    recorder.open();
    ASSERT_TRUE(loop->runUntil([&] { return done == 6; }));
    EXPECT_EQ(recorder.highest(), 2);
    for (auto& clipping : clippings)
        EXPECT_TRUE(infoOf(*clipping));
}

} // namespace
