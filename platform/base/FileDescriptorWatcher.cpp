#include "platform/base/FileDescriptorWatcher.h"

#include "platform/base/RunLoop.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

// Shared by the watcher, its thread and the callbacks it posted, any of which may be the
// last to let go of it.
struct FileDescriptorWatcher::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    // A callback is posted and has not finished.
    bool pending = false;
    // The thread running the callback now, or none.
    std::thread::id runningOn;
    std::function<void()> readable;
};

FileDescriptorWatcher::FileDescriptorWatcher(RunLoop& loop, int descriptor,
                                             std::function<void()> readable)
    : state_(std::make_shared<State>()), stopDescriptor_(eventfd(0, EFD_CLOEXEC)) {
    if (stopDescriptor_ < 0) throw std::runtime_error("Can't create the watcher's eventfd");
    state_->readable = std::move(readable);
    thread_ = std::thread([state = state_, &loop, descriptor, stop = stopDescriptor_] {
        for (;;) {
            pollfd fds[2] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const bool last = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            std::unique_lock lock(state->mutex);
            if (state->stopped) return;
            state->pending = true;
            // On the loop: the callback, unless the watcher stopped meanwhile; then the
            // watching thread may poll again.
            loop.post([state] {
                std::unique_lock running(state->mutex);
                if (state->stopped) return;
                state->runningOn = std::this_thread::get_id();
                running.unlock();
                state->readable();
                running.lock();
                state->runningOn = {};
                state->pending = false;
                state->changed.notify_all();
            });
            state->changed.wait(lock, [&] { return !state->pending || state->stopped; });
            if (state->stopped || last) return;
        }
    });
}

FileDescriptorWatcher::~FileDescriptorWatcher() {
    {
        std::unique_lock lock(state_->mutex);
        state_->stopped = true;
        state_->changed.notify_all();
        if (state_->runningOn != std::this_thread::get_id())
            state_->changed.wait(lock, [&] { return state_->runningOn == std::thread::id{}; });
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(stopDescriptor_, &one, sizeof one);
    thread_.join();
    close(stopDescriptor_);
}

} // namespace platform
