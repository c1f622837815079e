#pragma once

#include "platform/base/Data.h"
#include "platform/base/URL.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
struct ErrorInfo;

class RunLoop;
} // namespace platform

namespace OV {

// A one-shot HTTP(S) download with callbacks: the response head, then either the whole body
// or an error. Used to fetch a web page for its title.
//
//     auto connection = URLConnection::create({*URL::parse("https://example.com/"), "GET",
//                                              {{"Accept", "text/html"}}});
//     connection->setOnResponse([](int status, const URLConnection::Headers&) {
//         return status == 200;   // false cancels; onError then gets `cancelled`
//     });
//     connection->setOnError([](const platform::ErrorInfo& error) { ... });
//     connection->setOnReceivingAllData([](const platform::Data& body) { ... });
//     connection->start();
//
// The transfer runs on a thread of its own; every callback runs on the run loop that was
// current when the connection was made (the main loop when none was), which must outlive the
// transfer. Call start() and stop() on that loop too. The connection keeps itself alive
// from start() until it ends, so the caller need not hold it.
//
// Only http and https are fetched, also after redirects (at most 5 of them). The body is
// capped (10 MiB unless set otherwise) and a transfer that exceeds the cap ends with an error
// and no data. A transfer ends with `timedOut` when it takes longer than the overall
// time-out (30 s) or when no data arrives for the idle time-out (15 s).
//
// libcurl is loaded with the first download, on its thread (CurlLibrary.h); when it can't be,
// every download ends with `unknown` and an error that says why.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // Header fields as they come, in order; names keep the server's case (HTTP/2 servers send
    // them in lower case, so compare names without regard to case) and may repeat.
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // What to fetch: the address, the method and the header fields to send.
    struct Request {
        platform::URL url;
        std::string method = "GET";
        Headers headers;
    };

    // The domain of the errors onError receives, and their codes (those of the host
    // platform's URL loading, so logs read familiar).
    static constexpr const char* errorDomain = "URLConnectionErrorDomain";
    enum ErrorCode : std::int64_t {
        unknown = -1,
        cancelled = -999,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        tooManyRedirects = -1007,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
    };

    using ResponseHandler = std::function<bool(int status, const Headers& headers)>;
    using ErrorHandler = std::function<void(const platform::ErrorInfo& error)>;
    using DataHandler = std::function<void(const platform::Data& data)>;

    // Nothing starts until start().
    static std::shared_ptr<URLConnection> create(Request request);
    ~URLConnection();

    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Called with the final response's status and header fields (after any redirects),
    // before the body is handed over; true lets the download go on, false cancels it.
    // Optional.
    const ResponseHandler& onResponse() const { return onResponse_; }
    void setOnResponse(ResponseHandler handler) { onResponse_ = std::move(handler); }
    // Called once when the download fails or is cancelled. Optional.
    const ErrorHandler& onError() const { return onError_; }
    void setOnError(ErrorHandler handler) { onError_ = std::move(handler); }
    // Called once with the whole body when the download succeeds. Optional.
    const DataHandler& onReceivingAllData() const { return onReceivingAllData_; }
    void setOnReceivingAllData(DataHandler handler) { onReceivingAllData_ = std::move(handler); }

    // Limits; they take effect at start().
    std::size_t maximumBodySize() const { return maximumBodySize_; }
    void setMaximumBodySize(std::size_t bytes) { maximumBodySize_ = bytes; }
    // Seconds for the whole transfer, redirects included.
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }
    // Seconds without data after which the transfer is given up (rounded up to whole
    // seconds).
    double idleTimeout() const { return idleTimeout_; }
    void setIdleTimeout(double seconds) { idleTimeout_ = seconds; }

    // Starts the download. Only the first call does anything, and none after stop().
    void start();
    // Cancels what is outstanding. Once it returns, no callback of this connection runs.
    void stop();

private:
    struct Transfer;

    URLConnection(Request request, platform::RunLoop& owner);

    void receiveResponse(int status, const Headers& headers);
    void finish(const platform::ErrorInfo* error, const platform::Data& data);

    enum class State { ready, running, ended };

    Request request_;
    // Raw: the loop outlives every connection made on it (see the class comment).
    platform::RunLoop* owner_;
    ResponseHandler onResponse_;
    ErrorHandler onError_;
    DataHandler onReceivingAllData_;
    std::size_t maximumBodySize_ = 10 * 1024 * 1024;
    double timeout_ = 30;
    double idleTimeout_ = 15;

    State state_ = State::ready;
    std::shared_ptr<URLConnection> self_;
    std::shared_ptr<Transfer> transfer_;
    std::thread worker_;
};

} // namespace OV
