#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests that download: it listens on a port the
// system picks, serves one connection at a time on its own thread, and answers each request
// with whatever the test's `respond` function returns for the request path, then waits for
// the client to close. An empty answer leaves the client waiting (the connection stays open
// until the server goes away).
//
//     LocalHTTPServer server([](const std::string& path) -> std::optional<std::string> {
//         return LocalHTTPServer::response(200, "text/plain", "hello");
//     });
//     fetch(server.url("/hello"));

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class LocalHTTPServer {
public:
    using Respond = std::function<std::optional<std::string>(const std::string& path)>;

    explicit LocalHTTPServer(Respond respond) : respond_(std::move(respond)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "could not set up the local HTTP server: " << strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LocalHTTPServer() {
        if (thread_.joinable()) {
            (void)!write(wake_[1], "x", 1);
            thread_.join();
        }
        for (int fd : held_)
            close(fd);
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
    }

    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The number of requests read so far.
    int requestCount() const { return requests_; }

    // The head of the latest request, as it came.
    std::string lastRequest() {
        std::lock_guard lock(mutex_);
        return lastRequest_;
    }

    // Waits (10 s at most) until clients have closed `count` answered connections.
    bool waitForClientsToClose(int count) {
        std::unique_lock lock(mutex_);
        return closed_.wait_for(lock, std::chrono::seconds(10),
                                [&] { return closedByClients_ >= count; });
    }

    // A complete response with a Content-Length.
    static std::string response(int status, const std::string& contentType, const std::string& body,
                                const std::string& extraHeaders = std::string()) {
        return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
               extraHeaders + "\r\n" + body;
    }

    // A response whose body is sent in chunks, so its length is unknown up front.
    static std::string chunkedResponse(const std::string& body) {
        char size[32];
        snprintf(size, sizeof size, "%zx", body.size());
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
               "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
               std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    }

    static std::string redirect(const std::string& location) {
        return "HTTP/1.1 302 Found\r\nLocation: " + location +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

private:
    // Waits until `fd` is readable; false when the server is shutting down.
    bool waitReadable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
            if (errno != EINTR) return false;
        }
        return !(fds[1].revents & POLLIN);
    }

    void serve() {
        while (waitReadable(listener_)) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                if (!waitReadable(client)) {
                    close(client);
                    return;
                }
                char buffer[4096];
                ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            ++requests_;
            {
                std::lock_guard lock(mutex_);
                lastRequest_ = request;
            }
            // "GET /path HTTP/1.1"
            const size_t pathStart = request.find(' ') + 1;
            const std::string path =
                request.substr(pathStart, request.find(' ', pathStart) - pathStart);
            std::optional<std::string> answer = respond_(path);
            if (!answer) {
                held_.push_back(client);
                continue;
            }
            for (size_t sent = 0; sent < answer->size();) {
                ssize_t wrote =
                    send(client, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break; // the client gave up, as it may
                sent += static_cast<size_t>(wrote);
            }
            // The client closes when it is done with the connection; that moment is what
            // waitForClientsToClose reports.
            char ignored[512];
            while (waitReadable(client) && recv(client, ignored, sizeof ignored, 0) > 0) {
            }
            close(client);
            {
                std::lock_guard lock(mutex_);
                ++closedByClients_;
            }
            closed_.notify_all();
        }
    }

    Respond respond_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> requests_ = 0;
    std::mutex mutex_;
    std::condition_variable closed_;
    int closedByClients_ = 0;
    std::string lastRequest_;
    std::vector<int> held_;
    std::thread thread_;
};
