#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace platform {

class RunLoop;

// Runs a callback on a run loop whenever a file descriptor has something to read: the
// socket of a server connection, an inotify or eventfd descriptor, a pipe.
//
// The run loops of this program (driven by Qt, threaded, or manual in tests) know only
// time and posted work, so the waiting happens on a small thread of the watcher that sits
// in poll() and posts the callback to the loop. Tests therefore see the callback on their
// ManualRunLoop, through runUntil(), like any work another thread posts.
//
// Level-triggered, one at a time: once the callback is posted, the watcher waits until it
// has run before it polls again, so the callback must read what is there (or it is posted
// again at once). After a hang-up or an error on the descriptor the callback runs one last
// time and the watcher stops watching. The descriptor stays the caller's: it is neither
// read nor closed here, and must stay open while the watcher lives.
//
// The loop must outlive the watcher. Destroying the watcher stops it: a posted callback
// that has not started never runs, and one running on another thread is waited for. It may
// be destroyed from inside its own callback.
class FileDescriptorWatcher {
public:
    FileDescriptorWatcher(RunLoop& loop, int descriptor, std::function<void()> readable);
    ~FileDescriptorWatcher();
    FileDescriptorWatcher(const FileDescriptorWatcher&) = delete;
    FileDescriptorWatcher& operator=(const FileDescriptorWatcher&) = delete;

private:
    struct State;

    std::shared_ptr<State> state_;
    int stopDescriptor_;
    std::thread thread_;
};

} // namespace platform
