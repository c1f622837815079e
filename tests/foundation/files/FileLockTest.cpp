#include "foundation/files/FileLock.h"

#include "foundation/runtime/Error.h"
#include "tests/support/ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int deadlineMilliseconds = 10000;

// A one-way channel between a test and a forked child, one byte per message.
class Pipe {
public:
    Pipe() {
        if (pipe(ends_) != 0) ADD_FAILURE() << "pipe failed";
    }
    ~Pipe() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void send(char message) {
        if (write(ends_[1], &message, 1) != 1) ADD_FAILURE() << "pipe write failed";
    }
    // The next byte, or nothing when none arrives within `milliseconds`.
    std::optional<char> receive(int milliseconds = deadlineMilliseconds) {
        pollfd ready = {ends_[0], POLLIN, 0};
        char message;
        if (poll(&ready, 1, milliseconds) != 1 || read(ends_[0], &message, 1) != 1)
            return std::nullopt;
        return message;
    }

private:
    int ends_[2];
};

// Runs `body` in a forked child and answers its pid. The child never returns into the test
// framework: it exits with what `body` answers (99 when it throws).
pid_t forkChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int status = 99;
    try {
        status = body();
    } catch (...) {
    }
    _exit(status);
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether a fresh lock object in another process can take the lock right now.
bool otherProcessCanLock(const std::string& path) {
    const pid_t child = forkChild([&] {
        bool locked = false;
        OV::tryRunCodeUnderFileLock(*OV::createFileLock(path), "probe",
                                    [&](bool taken) { locked = taken; });
        return locked ? 1 : 0;
    });
    return exitStatusOf(child) == 1;
}

std::optional<bool> tryLock(OV::FileLock& lock) {
    std::optional<bool> result;
    OV::tryRunCodeUnderFileLock(lock, "try", [&](bool locked) { result = locked; });
    return result;
}

// Holds the lock at `path` in a child from its 'L' on `fromChild` until the test sends 'R'
// on `toChild` (or the deadline passes); sends 'U' just before letting go.
pid_t forkHolder(const std::string& path, Pipe& fromChild, Pipe& toChild) {
    return forkChild([&] {
        OV::runCodeUnderFileLock(*OV::createFileLock(path), "hold", [&] {
            fromChild.send('L');
            toChild.receive();
            fromChild.send('U');
        });
        return 0;
    });
}

TEST(FileLock, AnotherProcessHoldingTheLockMakesTheTryFailAtOnce) {
    ScratchFolder scratch;
    const std::string path = scratch / "Sync.lock";
    Pipe fromChild, toChild;
    const pid_t holder = forkHolder(path, fromChild, toChild);
    ASSERT_EQ(fromChild.receive(), 'L');

    auto lock = OV::createFileLock(path);
    EXPECT_EQ(tryLock(*lock), false);

    toChild.send('R');
    EXPECT_EQ(fromChild.receive(), 'U');
    EXPECT_EQ(exitStatusOf(holder), 0);
    EXPECT_EQ(tryLock(*lock), true);
}

// The scheduler state of one of this process's threads ('S' while it sleeps in a wait).
char stateOfThread(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

TEST(FileLock, WaitingLockRunsTheCodeOnlyAfterTheHolderLetsGo) {
    ScratchFolder scratch;
    const std::string path = scratch / "Sync.lock";
    Pipe fromChild, toChild;
    const pid_t holder = forkHolder(path, fromChild, toChild);
    ASSERT_EQ(fromChild.receive(), 'L');

    auto lock = OV::createFileLock(path);
    std::atomic<pid_t> waiterId = 0;
    std::atomic<bool> done = false;
    bool holderHadLetGo = false;
    std::thread waiter([&] {
        waiterId = gettid();
        try {
            OV::runCodeUnderFileLock(*lock, "wait", [&] {
                // 'U' goes out before the holder lets go, so it is there once we hold the lock.
                holderHadLetGo = fromChild.receive(0) == 'U';
            });
        } catch (const OV::Error& error) {
            ADD_FAILURE() << error.message();
        }
        done = true;
    });
    // Let the holder go only once the waiter sleeps in the lock, so the wait itself is tested.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && (waiterId == 0 || stateOfThread(waiterId) != 'S') &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(done) << "the waiting lock did not wait";
    toChild.send('R');
    waiter.join();

    EXPECT_TRUE(holderHadLetGo);
    EXPECT_EQ(exitStatusOf(holder), 0);
}

TEST(FileLock, ClosingASecondLockObjectKeepsTheFirstOnesLock) {
    ScratchFolder scratch;
    const std::string path = scratch / "Sync.lock";
    auto first = OV::createFileLock(path);
    OV::runCodeUnderFileLock(*first, "first", [&] {
        auto second = OV::createFileLock(path);
        EXPECT_EQ(tryLock(*second), false) << "lock objects of one process exclude each other";
        second.reset();
        EXPECT_FALSE(otherProcessCanLock(path));
    });
    EXPECT_TRUE(otherProcessCanLock(path));
}

TEST(FileLock, CodeThatThrowsPassesItsErrorOnAndReleasesTheLock) {
    ScratchFolder scratch;
    const std::string path = scratch / "Sync.lock";
    auto lock = OV::createFileLock(path);
    auto other = OV::createFileLock(path);
    const std::function<void(OV::FileLock&)> runners[] = {
        [](OV::FileLock& lock) {
            OV::runCodeUnderFileLock(lock, "run", [] { throw OV::Error("from the code", 0); });
        },
        [](OV::FileLock& lock) {
            OV::tryRunCodeUnderFileLock(lock, "try",
                                        [](bool) { throw OV::Error("from the code", 0); });
        },
    };
    for (const auto& run : runners) {
        try {
            run(*lock);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OV::Error& error) {
            EXPECT_EQ(error.message(), "from the code");
        }
        EXPECT_EQ(tryLock(*other), true);
    }
}

TEST(FileLock, CreatingTheLockKeepsTheFileAndItsContents) {
    ScratchFolder scratch;
    const std::string existing = scratch.writeFile("Sync.lock", "contents");
    OV::createFileLock(existing);
    EXPECT_EQ(ScratchFolder::readFile(existing), "contents");

    const std::string missing = scratch / "New.lock";
    OV::createFileLock(missing);
    EXPECT_EQ(ScratchFolder::readFile(missing), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(missing));
}

TEST(FileLock, LockThatCannotBeOpenedThrows) {
    ScratchFolder scratch;
    const std::string path = scratch / "missing/Sync.lock";
    try {
        OV::createFileLock(path);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OV::Error& error) {
        EXPECT_EQ(error.message(),
                  "Can't create lock on '" + path + "': No such file or directory");
        EXPECT_EQ(error.code(), 0);
    }
}

} // namespace
