/*
 * Forwards each connection made to the Unix socket at path_ to a new connection to target_,
 * copying bytes both ways on one thread per connection. restore() binds, listens and starts the
 * accepting thread; cut() ends that thread by shutting the listener down, removes the socket file,
 * then shuts down every forwarded socket still open and joins their threads. open_ and pumps_ are
 * shared with the accepting and pump threads and change only under mutex_. listener_ is touched
 * only by restore() and cut(), so calling those from different threads at once would race on it.
 */
#pragma once

// A forwarder between a Unix socket the test owns and a server's socket, so a test can cut
// the "network" between a program and a server that other tests share: cut() drops every
// forwarded connection and removes the socket (new connections are refused), restore()
// listens again.
//
//     UnixSocketProxy proxy(folder + "/.s.PGSQL.5432", serverFolder + "/.s.PGSQL.5432");
//     proxy.cut();
//     proxy.restore();

#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

class UnixSocketProxy {
public:
    UnixSocketProxy(std::string path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {
        restore();
    }
    ~UnixSocketProxy() { cut(); }
    UnixSocketProxy(const UnixSocketProxy&) = delete;
    UnixSocketProxy& operator=(const UnixSocketProxy&) = delete;

    bool isListening() const { return listener_ >= 0; }

    // Does nothing while already listening. Any leftover socket file at path_ is removed first,
    // because bind fails on an existing path. On any failure the proxy stays cut, isListening() is
    // false and no thread starts.
    void restore() {
        if (listener_ >= 0) return;
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(path_);
        unlink(path_.c_str());
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
            listen(listener_, 16)) {
            if (listener_ >= 0) close(listener_);
            listener_ = -1;
            return;
        }
        // The thread gets its own copy of the descriptor, so it never reads listener_, which cut()
        // later resets.
        acceptor_ = std::thread([this, listener = listener_] { acceptLoop(listener); });
    }

    // The acceptor is joined before mutex_ is taken, so no new pump can be added while the
    // existing ones are shut down. Sockets are shut down rather than closed: this wakes each
    // pump's poll and leaves the closing to the pump.
    void cut() {
        if (listener_ < 0) return;
        // Ends the blocked accept().
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        close(listener_);
        listener_ = -1;
        unlink(path_.c_str());
        {
            std::lock_guard lock(mutex_);
            for (int socket : open_)
                shutdown(socket, SHUT_RDWR);
        }
        // Joined outside the lock, because each pump takes mutex_ as it finishes; joining under it
        // would deadlock.
        for (auto& pump : pumps_)
            pump.join();
        pumps_.clear();
    }

private:
    // A path longer than sun_path minus one is cut short; the zeroed struct keeps the result
    // null-terminated.
    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    // Returns only when accept fails, which is how cut()'s shutdown of the listener ends it. If
    // the target can't be reached, the accepted client is closed at once, so the program sees its
    // connection dropped.
    void acceptLoop(int listener) {
        for (;;) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = addressOf(target_);
            if (server < 0 ||
                connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(client);
                if (server >= 0) close(server);
                continue;
            }
            // Both descriptors are recorded before the pump starts, so cut() finds them even if
            // the pump hasn't run yet.
            std::lock_guard lock(mutex_);
            open_.push_back(client);
            open_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
        }
    }

    // Copies both ways until either side ends; then both are closed.
    void pump(int one, int two) {
        // A hang-up or error also sets revents, so the read then returns 0 or -1 and ends the
        // loop. Data read from one side is written in full to the other before the next poll.
        pollfd fds[2] = {{one, POLLIN, 0}, {two, POLLIN, 0}};
        char buffer[65536];
        for (bool open = true; open;) {
            // Any poll failure, EINTR included, ends the pump.
            if (poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2 && open; ++i) {
                if (!fds[i].revents) continue;
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                open = got > 0 && writeAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(got));
            }
        }
        std::lock_guard lock(mutex_);
        // Removed under the lock before closing, so cut() never shuts down a number that is
        // already closed and possibly reused.
        std::erase_if(open_, [&](int socket) { return socket == one || socket == two; });
        close(one);
        close(two);
    }

    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. Partial sends move
    // through the buffer: 65536 bytes sent as 40000 then 25536.
    static bool writeAll(int socket, const char* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t wrote = send(socket, bytes, count, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            bytes += wrote;
            count -= static_cast<std::size_t>(wrote);
        }
        return true;
    }

    const std::string path_;
    const std::string target_;
    int listener_ = -1;
    std::thread acceptor_;
    std::mutex mutex_;
    // Forwarded descriptors whose pump hasn't yet closed them.
    std::vector<int> open_;
    // One thread per accepted connection, kept until cut() joins them, even after their connection
    // ended.
    std::vector<std::thread> pumps_;
};

} // namespace e2e
