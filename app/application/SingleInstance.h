#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <functional>
#include <memory>
#include <string>

// Keeps the program to one running instance per user: two would record every clipboard
// change twice into one store and fight over the hot keys.
//
//     SingleInstance instance(SingleInstance::defaultFolder());
//     switch (instance.start([&] { delegate.showQueueWindow(); })) {
//     case SingleInstance::Result::first: break;                 // go on starting
//     case SingleInstance::Result::handedOver: return 0;         // the other one shows up
//     case SingleInstance::Result::failed: return 1;
//     }
//
// Two pieces in the folder: a lock file, "tovrelle.lock", that decides who runs (QLockFile:
// an exclusive create with the holder's process id inside, so a lock left by a crashed
// instance is taken over at once), and a local socket, "tovrelle.socket", on which the
// running instance listens. A later start that finds the lock held connects to the socket,
// sends "show" and waits for "ok", and then ends. The lock alone can't carry the request
// and a socket alone can't tell a stale socket file from a live one; so the lock decides
// and the socket talks. The folder is the user's runtime folder ($XDG_RUNTIME_DIR, private
// to the user), else the settings folder; the socket only accepts the same user.
// Main thread.
class SingleInstance {
public:
    enum class Result { first, handedOver, failed };

    static constexpr const char* lockFileName = "tovrelle.lock";
    static constexpr const char* socketFileName = "tovrelle.socket";
    // How long a later start waits for the running instance to answer.
    static constexpr int answerTimeoutMilliseconds = 5000;

    // $XDG_RUNTIME_DIR when set, else "$XDG_CONFIG_HOME/Tovrelle" (or "~/.config/Tovrelle").
    static std::string defaultFolder();

    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock and listens, running `onAnotherStart` on the main loop whenever a later
    // start asks; or, when another instance holds the lock, asks it to show its window.
    Result start(std::function<void()> onAnotherStart);

    // The request of a later start: connects, sends "show" and waits up to the timeout for
    // "ok". Fails at once, logging why, when nobody listens (no socket, or a refused
    // connection). Any thread.
    static bool askRunningInstanceToShow(const std::string& socketPath,
                                         int timeoutMilliseconds = answerTimeoutMilliseconds);

    const std::string& folder() const { return folder_; }
    std::string socketPath() const;

private:
    void answer();

    std::string folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onAnotherStart_;
};
