/*
 * Tests OV::URLConnection against a LocalHTTPServer whose answers come from serve. The fixture
 * creates each connection on a ThreadedRunLoop and records every callback under a mutex, along
 * with whether it ran off that loop. The test thread then waits until an error or the full body
 * arrives. The tests cover delivery order and loop, the connection releasing itself when done, the
 * redirect limit, the body-size cap and both timeouts. They also cover refusal of non-HTTP schemes
 * including redirects to them, cancelling by refusing the response, and silence once stop has
 * returned.
 */
#include "foundation/net/URLConnection.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/ThreadedRunLoop.h"
#include "tests/foundation/LocalHTTPServer.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using OV::URLConnection;
using platform::ErrorInfo;
using platform::RunLoop;
using platform::URL;
using Headers = URLConnection::Headers;

namespace {

const std::string page = "<html><title>Clips</title></html>";

// Each known path gives a fixed raw HTTP response; any other path returns no answer, so the server
// leaves that request hanging.
std::optional<std::string> serve(const std::string& path) {
    if (path == "/page")
        return LocalHTTPServer::response(200, "text/html; charset=utf-8", page,
                                         "X-Served: yes\r\n");
    if (path == "/kept-open") // no "Connection: close": the client decides when to close
        return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    if (path == "/sized-4096")
        return LocalHTTPServer::response(200, "text/plain", std::string(4096, 'x'));
    if (path == "/chunked-4096") return LocalHTTPServer::chunkedResponse(std::string(4096, 'x'));
    if (path == "/chunked-1024") return LocalHTTPServer::chunkedResponse(std::string(1024, 'x'));
    // A redirect from an http page to a file: URL, which the client must refuse.
    if (path == "/to-file") return LocalHTTPServer::redirect("file:///etc/passwd");
    if (path.starts_with("/hops/")) { // "/hops/3" redirects three times before the page
        // "/hops/" is six characters, so the rest is the count: "/hops/2" goes to /hops/1, then to
        // /hops/0, which answers, making two redirects in all.
        const int left = std::stoi(path.substr(6));
        if (left > 0) return LocalHTTPServer::redirect("/hops/" + std::to_string(left - 1));
        return LocalHTTPServer::response(200, "text/plain", "arrived", "X-Final: yes\r\n");
    }
    return std::nullopt; // "/stall" and the like: never answered
}

// Answers the value of the first field whose name matches exactly, case included, or nullopt when
// none does.
std::optional<std::string> header(const Headers& headers, std::string_view name) {
    for (const auto& [field, value] : headers)
        if (field == name) return value;
    return std::nullopt;
}

} // namespace

class URLConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        // Whatever proxy the environment names, these requests go straight to 127.0.0.1.
        setenv("no_proxy", "*", 1);
        setenv("NO_PROXY", "*", 1);
        // Each test gets a fresh loop; its connections are created and their callbacks delivered
        // on it.
        loop = std::make_shared<platform::ThreadedRunLoop>();
    }

    // Runs `work` on the loop and returns when it has run.
    void onLoop(const std::function<void()>& work) {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        // `done` is set only after `work` returns, so the wait below ends once the task has
        // finished, or fails the test after 20 seconds.
        loop->post([&] {
            work();
            std::lock_guard lock(mutex);
            done = true;
            ran.notify_all();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
    }

    // Makes and starts, on the loop, a connection whose callbacks record what happens;
    // `configure` adjusts it before it starts.
    std::shared_ptr<URLConnection>
    fetch(const std::string& address, const std::function<void(URLConnection&)>& configure = {}) {
        std::shared_ptr<URLConnection> connection;
        // Creating and starting the connection on the loop makes that loop its owner, the one
        // record expects callbacks on.
        onLoop([&] { connection = startConnection(address, configure); });
        return connection;
    }

    // The same, for code already running on the loop.
    std::shared_ptr<URLConnection>
    startConnection(const std::string& address,
                    const std::function<void(URLConnection&)>& configure = {}) {
        auto connection =
            URLConnection::create({*URL::parse(address), "GET", {{"Accept", "text/html"}}});
        connection->setOnResponse([this](int status, const Headers& headers) {
            record("response", [&] {
                this->status = status;
                this->headers = headers;
            });
            // The answer decides whether the transfer goes on; with acceptResponse false the
            // connection must cancel.
            return acceptResponse;
        });
        connection->setOnError(
            [this](const ErrorInfo& error) { record("error", [&] { this->error = error; }); });
        connection->setOnReceivingAllData([this](const platform::Data& data) {
            record("data", [&] { body = std::string(data.view()); });
        });
        // Limits and timeouts are set before start, so they govern the whole transfer.
        if (configure) configure(*connection);
        connection->start();
        return connection;
    }

    // Forgets what earlier connections of a test reported.
    void forgetEvents() {
        // Only the event list, the finished flag and the body are reset; status, headers and error
        // keep the last connection's values until overwritten.
        std::lock_guard lock(mutex);
        events.clear();
        finished = false;
        body.clear();
    }

    // Waits (generously) until the connection has delivered an error or its data.
    bool waitUntilFinished() {
        std::unique_lock lock(mutex);
        // Returns false if nothing final arrives within 20 seconds, which the tests turn into a
        // failed assertion.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished; });
    }

    std::vector<std::string> recordedEvents() {
        std::lock_guard lock(mutex);
        return events;
    }

    std::shared_ptr<RunLoop> loop;
    LocalHTTPServer server{serve};
    bool acceptResponse = true;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool finished = false;
    // Set when any callback runs while the current run loop isn't the fixture's loop; it is never
    // cleared.
    bool offTheOwnersLoop = false;
    int status = 0;
    Headers headers;
    ErrorInfo error;
    std::string body;

private:
    void record(const std::string& event, const std::function<void()>& store) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        store();
        if (RunLoop::current() != loop.get()) offTheOwnersLoop = true;
        // A response is always followed by data or an error, so only those two end the wait; a
        // refused response still gets its cancellation error.
        if (event != "response") finished = true;
        changed.notify_all();
    }
};

TEST_F(URLConnectionTest, DeliversTheResponseThenTheWholeBodyOnTheOwnersLoop) {
    // Only a weak reference is kept, so the test itself doesn't keep the connection alive.
    std::weak_ptr<URLConnection> connection = fetch(server.url("/page"));
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_EQ(recordedEvents(), (std::vector<std::string>{"response", "data"}));
    EXPECT_FALSE(offTheOwnersLoop);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(header(headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(headers, "X-Served"), "yes");
    EXPECT_EQ(body, page);
    const std::string request = server.lastRequest();
    EXPECT_TRUE(request.starts_with("GET /page HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nAccept: text/html\r\n"), std::string::npos) << request;
    // Nobody held it but itself, and it let go when it ended.
    onLoop([] {});
    EXPECT_TRUE(connection.expired());
}

TEST_F(URLConnectionTest, FollowsAtMostFiveRedirectsAndReportsTheFinalResponse) {
    struct Case {
        int hops;
        bool arrives;
    };
    // Five redirects are followed and a sixth is refused: /hops/5 arrives, while /hops/6 fails
    // with tooManyRedirects.
    for (const Case c : {Case{1, true}, Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE(c.hops);
        forgetEvents();
        fetch(server.url("/hops/" + std::to_string(c.hops)));
        ASSERT_TRUE(waitUntilFinished());
        if (c.arrives) {
            EXPECT_EQ(recordedEvents(), (std::vector<std::string>{"response", "data"}));
            EXPECT_EQ(header(headers, "X-Final"), "yes");
            // Headers must come from the final response, not from a redirect that carries
            // Location.
            EXPECT_EQ(header(headers, "Location"), std::nullopt);
            EXPECT_EQ(body, "arrived");
        } else {
            EXPECT_EQ(recordedEvents(), std::vector<std::string>{"error"});
            EXPECT_EQ(error.code, URLConnection::tooManyRedirects);
        }
    }
}

TEST_F(URLConnectionTest, BodyOverTheCapEndsWithAnErrorAndNoData) {
    struct Case {
        const char* path;
        bool withinCap;
    };
    // Both 4096-byte bodies are over the 1024-byte cap, whether the length is declared or only
    // known from the chunks. A chunked body of exactly 1024 bytes is within it, so the cap is
    // inclusive.
    for (const Case c :
         {Case{"/sized-4096", false}, Case{"/chunked-4096", false}, Case{"/chunked-1024", true}}) {
        SCOPED_TRACE(c.path);
        forgetEvents();
        fetch(server.url(c.path),
              [](URLConnection& connection) { connection.setMaximumBodySize(1024); });
        ASSERT_TRUE(waitUntilFinished());
        const std::vector<std::string> seen = recordedEvents();
        if (c.withinCap) {
            EXPECT_EQ(seen.back(), "data");
            EXPECT_EQ(body.size(), 1024u);
        } else {
            EXPECT_EQ(seen.back(), "error");
            // No partial body may be delivered before the error.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "data"), 0);
            EXPECT_EQ(error.domain, URLConnection::errorDomain);
            EXPECT_EQ(error.code, URLConnection::dataLengthExceedsMaximum);
            EXPECT_EQ(body, "");
        }
    }
}

TEST_F(URLConnectionTest, AServerThatNeverAnswersRunsIntoATimeOut) {
    struct Case {
        double timeout;
        double idleTimeout;
    };
    // In each case one limit is one second and the other is ten minutes, so each timeout on its
    // own must end the stalled request.
    for (const Case c : {Case{1, 600}, Case{600, 1}}) {
        SCOPED_TRACE(c.timeout);
        forgetEvents();
        fetch(server.url("/stall"), [&](URLConnection& connection) {
            connection.setTimeout(c.timeout);
            connection.setIdleTimeout(c.idleTimeout);
        });
        ASSERT_TRUE(waitUntilFinished());
        EXPECT_EQ(recordedEvents(), std::vector<std::string>{"error"});
        EXPECT_EQ(error.code, URLConnection::timedOut);
    }
}

TEST_F(URLConnectionTest, ARedirectToAFileIsRefused) {
    fetch(server.url("/to-file"));
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_EQ(recordedEvents(), std::vector<std::string>{"error"});
    // The redirect target is refused just as a file: address given directly would be, and no body
    // is delivered.
    EXPECT_EQ(error.code, URLConnection::unsupportedURL);
    EXPECT_EQ(body, "");
}

TEST_F(URLConnectionTest, OnlyHTTPAndHTTPSAddressesAreFetched) {
    for (const std::string& address :
         {std::string("file:///etc/passwd"), "ftp" + server.url("/x").substr(4),
          "gopher" + server.url("/x").substr(4)}) {
        SCOPED_TRACE(address);
        forgetEvents();
        fetch(address);
        ASSERT_TRUE(waitUntilFinished());
        EXPECT_EQ(recordedEvents(), std::vector<std::string>{"error"});
        EXPECT_EQ(error.code, URLConnection::unsupportedURL);
        EXPECT_NE(error.description.find("http and https"), std::string::npos);
    }
    // Refusal happens before any connection is made: the server saw no request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(URLConnectionTest, RefusingTheResponseCancelsWithTheCancellationError) {
    acceptResponse = false;
    fetch(server.url("/page"));
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_EQ(recordedEvents(), (std::vector<std::string>{"response", "error"}));
    EXPECT_EQ(error.domain, URLConnection::errorDomain);
    EXPECT_EQ(error.code, URLConnection::cancelled);
    EXPECT_EQ(body, "");
}

TEST_F(URLConnectionTest, NothingIsDeliveredOnceStopHasReturned) {
    std::shared_ptr<URLConnection> connection;
    onLoop([&] {
        connection = startConnection(server.url("/kept-open"));
        // The loop is busy here, so what the transfer reports queues up behind this task.
        // The transfer closes its connection only after it has reported the outcome.
        ASSERT_TRUE(server.waitForClientsToClose(1));
        // By now the outcome is queued on this busy loop but not yet delivered; stop must keep it
        // from ever being delivered.
        connection->stop();
    });
    // Lets the queued reports run, or be dropped, before the check.
    onLoop([] {});
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(URLConnectionTest, StopWhileWaitingEndsQuietly) {
    std::weak_ptr<URLConnection> stopped;
    onLoop([&] {
        // This is the test's only strong reference and it ends with the block, so expiry below
        // shows that nothing else keeps the stopped connection alive once the loop has run.
        std::shared_ptr<URLConnection> connection = startConnection(server.url("/stall"));
        stopped = connection;
        connection->stop();
    });
    onLoop([] {});
    EXPECT_TRUE(stopped.expired());
    EXPECT_TRUE(recordedEvents().empty());
}
