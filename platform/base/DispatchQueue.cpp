#include "platform/base/DispatchQueue.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The engine whose work the calling thread runs; a queue's identity is its engine, which
// lives as long as work of it runs (a freed queue's address could be reused, an engine's
// can't while it matters).
thread_local const void* currentQueue = nullptr;

class QueueScope {
public:
    explicit QueueScope(const void* queue) : previous_(std::exchange(currentQueue, queue)) {}
    ~QueueScope() { currentQueue = previous_; }
    QueueScope(const QueueScope&) = delete;
    QueueScope& operator=(const QueueScope&) = delete;

private:
    const void* previous_;
};

// First-in, first-out work that worker threads wait for.
class WorkList {
public:
    // Notified under the lock: once a worker can take the work, the submitting thread is
    // done with the list (its owner may end it as soon as the work has run).
    void push(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        ready_.notify_one();
    }

    // Wakes the waiting workers: they drain what is left, then pop() answers nothing.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

    // The next work, waiting for it; nothing once the list is closed and empty.
    std::optional<std::function<void()>> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !work_.empty() || closed_; });
        if (work_.empty()) return std::nullopt;
        auto work = std::move(work_.front());
        work_.pop_front();
        return work;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool closed_ = false;
};

// The worker threads under every concurrent queue. Made on first use and never destroyed,
// so the end of the program does not wait for queued work.
class ThreadPool {
public:
    static ThreadPool& shared() {
        static ThreadPool* pool = new ThreadPool(std::max(2u, std::thread::hardware_concurrency()));
        return *pool;
    }

    void submit(std::function<void()> work) { work_.push(std::move(work)); }

private:
    explicit ThreadPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i)
            std::thread([this] {
                while (auto work = work_.pop())
                    (*work)();
            }).detach();
    }

    WorkList work_;
};

} // namespace

// How a kind of queue runs work. Shared with the work in flight, so it outlives a queue
// that lets its last work finish on its own.
class DispatchQueue::Engine {
public:
    virtual ~Engine() = default;
    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and waits for it; the caller has ruled out waiting for
    // itself. The default submits it with async().
    virtual void sync(const std::function<void()>& work);
    // Whether sync() from this queue's own work would wait for itself.
    virtual bool serializes() const { return true; }
    virtual bool isCurrent() const { return currentQueue == this; }
    // The queue object is going away: let submitted work finish.
    virtual void close() {}
};

void DispatchQueue::Engine::sync(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

class DispatchQueue::MainEngine final : public Engine {
public:
    void async(std::function<void()> work) override { RunLoop::main().post(std::move(work)); }
    bool isCurrent() const override {
        const RunLoop* loop = RunLoop::current();
        return loop && loop == &RunLoop::main();
    }
};

class DispatchQueue::SerialEngine final : public Engine,
                                          public std::enable_shared_from_this<SerialEngine> {
public:
    void start() {
        worker_ = std::thread([self = shared_from_this()] { self->run(); });
    }

    void async(std::function<void()> work) override { work_.push(std::move(work)); }

    void close() override {
        work_.close();
        // On its own thread the queue can't wait for itself: the worker drains what is left
        // and ends, keeping this engine alive until then.
        if (std::this_thread::get_id() == worker_.get_id())
            worker_.detach();
        else
            worker_.join();
    }

private:
    void run() {
        QueueScope scope(this);
        while (auto work = work_.pop())
            (*work)();
    }

    WorkList work_;
    std::thread worker_;
};

class DispatchQueue::ConcurrentEngine final
    : public Engine,
      public std::enable_shared_from_this<ConcurrentEngine> {
public:
    void async(std::function<void()> work) override {
        begin();
        ThreadPool::shared().submit(
            [self = shared_from_this(), work = std::move(work)] { self->run(work); });
    }

    // Nothing to wait for, so no pool thread is tied up waiting (a pool of blocked
    // threads could never run the work they wait for).
    void sync(const std::function<void()>& work) override {
        begin();
        run(work);
    }

    bool serializes() const override { return false; }

    void close() override {
        // Inside its own work the queue lets the rest finish on its own: the work in flight
        // holds this engine.
        if (isCurrent()) return;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }

private:
    void begin() {
        std::lock_guard lock(mutex_);
        ++running_;
    }

    void run(const std::function<void()>& work) {
        struct End {
            ConcurrentEngine& engine;
            ~End() {
                std::lock_guard lock(engine.mutex_);
                if (--engine.running_ == 0) engine.idle_.notify_all();
            }
        } end{*this};
        QueueScope scope(this);
        work();
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

DispatchQueue::DispatchQueue(std::string label, std::shared_ptr<Engine> engine)
    : label_(std::move(label)), engine_(std::move(engine)) {}

DispatchQueue::~DispatchQueue() {
    engine_->close();
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* queue = new DispatchQueue("main", std::make_shared<MainEngine>());
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue* queue = new DispatchQueue("global", std::make_shared<ConcurrentEngine>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    auto engine = std::make_shared<SerialEngine>();
    engine->start();
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), engine));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label) {
    return std::shared_ptr<DispatchQueue>(
        new DispatchQueue(std::move(label), std::make_shared<ConcurrentEngine>()));
}

void DispatchQueue::async(std::function<void()> work) {
    engine_->async(std::move(work));
}

void DispatchQueue::sync(const std::function<void()>& work) {
    if (engine_->serializes() && engine_->isCurrent()) {
        systemLogFormat("DispatchQueue::sync called from work running on queue '%s': it would "
                        "wait for itself forever",
                        label_.c_str());
        std::abort();
    }
    engine_->sync(work);
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> work) {
    // The main queue's work already runs on the loop that keeps the time: no hop, so it
    // keeps its place among the loop's other items due at the same time.
    if (this == &main()) {
        RunLoop::main().postAfter(seconds, std::move(work));
        return;
    }
    // Empty for main() and global(), which live forever.
    std::shared_ptr<DispatchQueue> keepAlive = weak_from_this().lock();
    RunLoop::main().postAfter(
        seconds, [this, keepAlive, work = std::move(work)]() mutable { async(std::move(work)); });
}

bool DispatchQueue::isCurrent() const {
    return engine_->isCurrent();
}

} // namespace platform
