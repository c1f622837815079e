#pragma once

// A TCP proxy of the test's own on 127.0.0.1 in front of a server's Unix socket, to play a
// network that fails: it forwards both ways, or stalls (accepts and keeps every connection
// but forwards nothing, as a link that stopped carrying packets), or is down (refuses
// connections and cuts those it has). Its thread polls with a short period so that a change
// of mode takes hold at once; it stops with the object.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class StallingProxy {
public:
    enum class Mode { forwarding, stalled, down };

    // Listens on `address` (a loopback address) at a port of its own.
    explicit StallingProxy(std::string socketPath, const char* address = "127.0.0.1")
        : target_(std::move(socketPath)) {
        address_ = address;
        listen();
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingProxy() {
        stopping_ = true;
        thread_.join();
        closeAll();
        if (listener_ >= 0) close(listener_);
    }
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    int port() const { return port_; }
    // The connections accepted so far.
    int accepted() const { return accepted_; }
    void setMode(Mode mode) { mode_ = mode; }
    // Forwards `bytes` more (both ways together), then goes down: a link that drops in the
    // middle of a transfer.
    void cutAfter(std::int64_t bytes) { budget_ = bytes; }

private:
    void listen() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }

    int connectTarget() const {
        const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        target_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(descriptor);
            return -1;
        }
        return descriptor;
    }

    void closeAll() {
        for (const auto& [client, server] : pairs_) {
            close(client);
            close(server);
        }
        pairs_.clear();
    }

    void serve() {
        while (!stopping_) {
            const Mode mode = mode_;
            if (mode == Mode::down) {
                // Refuses: what connects is accepted and closed at once, like a stopped
                // server behind a reachable host.
                closeAll();
            }
            std::vector<pollfd> descriptors{{listener_, POLLIN, 0}};
            if (mode == Mode::forwarding) {
                for (const auto& [client, server] : pairs_) {
                    descriptors.push_back({client, POLLIN, 0});
                    descriptors.push_back({server, POLLIN, 0});
                }
            }
            if (poll(descriptors.data(), descriptors.size(), 20) <= 0) continue;
            if (descriptors[0].revents & POLLIN) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++accepted_;
                    // The mode of now: a connection made just after a change follows it.
                    const int server = mode_ == Mode::down ? -1 : connectTarget();
                    if (server < 0)
                        close(client);
                    else
                        pairs_.emplace(client, server);
                }
            }
            std::vector<int> broken;
            for (std::size_t i = 1; i < descriptors.size(); ++i) {
                if (!descriptors[i].revents) continue;
                const int from = descriptors[i].fd;
                const bool fromClient = pairs_.count(from) != 0;
                int to = -1;
                int client = from;
                if (fromClient) {
                    to = pairs_.at(from);
                } else {
                    for (const auto& [c, s] : pairs_)
                        if (s == from) {
                            to = c;
                            client = c;
                        }
                }
                if (to < 0) continue;
                char buffer[65536];
                const std::int64_t budget = budget_;
                const std::size_t most =
                    budget >= 0 ? std::min<std::size_t>(sizeof buffer, std::size_t(budget))
                                : sizeof buffer;
                const ssize_t got = most == 0 ? 0 : read(from, buffer, most);
                if (got <= 0 || !writeAll(to, buffer, static_cast<std::size_t>(got)))
                    broken.push_back(client);
                if (budget >= 0 && (budget_ -= got > 0 ? got : 0) <= 0) {
                    budget_ = -1;
                    mode_ = Mode::down;
                    break;
                }
            }
            for (int client : broken) {
                auto pair = pairs_.find(client);
                if (pair == pairs_.end()) continue;
                close(pair->first);
                close(pair->second);
                pairs_.erase(pair);
            }
        }
    }

    static bool writeAll(int descriptor, const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t written = write(descriptor, bytes, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    const std::string target_;
    std::string address_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<Mode> mode_{Mode::forwarding};
    std::atomic<bool> stopping_{false};
    // Bytes to forward before going down; -1: no limit.
    std::atomic<std::int64_t> budget_{-1};
    std::atomic<int> accepted_{0};
    // Client connection to server connection; used on the thread only.
    std::map<int, int> pairs_;
    std::thread thread_;
};
