#include "foundation/net/URLConnection.h"

#include "foundation/net/CurlLibrary.h"
#include "platform/base/ASCII.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ProgramModule.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>

using platform::asciiLowercased;
using platform::Data;
using platform::ErrorInfo;

namespace OV {

namespace {

constexpr const char* allowedProtocols = "http,https";
constexpr long maximumRedirects = 5;

std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The libcurl module, loaded by the first call (on the first download's thread); logged once
// when it can't be loaded.
const platform::ProgramModule& curlModule() {
    return platform::programModule(curlLibraryModuleName, curlLibrarySymbol, "Downloads");
}

// libcurl from its module; null when the module can't be loaded.
const CurlLibrary* loadedCurl() {
    static const CurlLibrary* const library = []() -> const CurlLibrary* {
        const platform::ProgramModule& module = curlModule();
        return module.entry ? reinterpret_cast<CurlLibraryFunction>(module.entry)() : nullptr;
    }();
    return library;
}

// libcurl, once loaded: every call below comes after a transfer's handles were made, which
// needs it.
const CurlLibrary& curl() {
    return *loadedCurl();
}

} // namespace

// What the transfer thread works with. The settings are fixed before the thread starts;
// the response fields belong to the thread alone. The connection only ever calls abandon().
struct URLConnection::Transfer {
    Transfer(platform::RunLoop& owner, std::weak_ptr<URLConnection> connection)
        : owner(owner), connection(std::move(connection)) {}

    // Makes the thread wind down and keeps it from posting anything more: a post already
    // under way finishes first, so once this returns the owner's loop hears nothing more.
    void abandon() {
        std::lock_guard lock(mutex);
        abandoned = true;
        if (multi) curl().curl_multi_wakeup(multi);
    }

    void run();

    platform::RunLoop& owner;
    const std::weak_ptr<URLConnection> connection;
    std::string url;
    std::string method;
    Headers requestHeaders;
    std::size_t maximumBodySize = 0;
    long timeoutMilliseconds = 0;
    long idleSeconds = 0;

private:
    void releaseMulti();
    void postToOwner(std::function<void()> work);
    void postResponse();
    void postCompletion(const std::optional<ErrorInfo>& error);
    ErrorInfo errorFor(CURLcode result, const char* detail) const;
    static std::size_t takeHeaderLine(char* bytes, std::size_t size, std::size_t count,
                                      void* context);
    static std::size_t takeBody(char* bytes, std::size_t size, std::size_t count, void* context);

    // Guards posting and the multi handle against abandon() from the owner's thread.
    std::mutex mutex;
    std::atomic<bool> abandoned = false;
    // Made by run() once libcurl is loaded.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Headers responseHeaders;
    bool responsePosted = false;
    bool bodyTooLarge = false;
    std::vector<std::uint8_t> body;
};

void URLConnection::Transfer::postToOwner(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (!abandoned) owner.post(std::move(work));
}

// The response goes to the owner with the first byte of the body (or at the end when
// there is none): by then redirects are behind, so it is the final response.
void URLConnection::Transfer::postResponse() {
    if (responsePosted) return;
    responsePosted = true;
    long status = 0;
    curl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    postToOwner(
        [connection = connection, status = static_cast<int>(status), headers = responseHeaders] {
            if (auto self = connection.lock()) self->receiveResponse(status, headers);
        });
}

void URLConnection::Transfer::postCompletion(const std::optional<ErrorInfo>& error) {
    const Data data = error ? Data() : Data(std::move(body));
    postToOwner([connection = connection, error, data] {
        if (auto self = connection.lock()) self->finish(error ? &*error : nullptr, data);
    });
}

ErrorInfo URLConnection::Transfer::errorFor(CURLcode result, const char* detail) const {
    if (bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return {errorDomain,
                dataLengthExceedsMaximum,
                "The response is larger than the limit of " + std::to_string(maximumBodySize) +
                    " bytes.",
                {}};
    ErrorCode code = unknown;
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        code = timedOut;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        code = unsupportedURL;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        code = cannotFindHost;
        break;
    case CURLE_COULDNT_CONNECT:
        code = cannotConnectToHost;
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        code = tooManyRedirects;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        code = networkConnectionLost;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        code = secureConnectionFailed;
        break;
    default:
        break;
    }
    return {errorDomain, code, *detail ? detail : curl().curl_easy_strerror(result), {}};
}

std::size_t URLConnection::Transfer::takeHeaderLine(char* bytes, std::size_t size,
                                                    std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(bytes, size * count);
    // Every response of a redirect chain brings its own head; only the last one counts.
    if (line.starts_with("HTTP/")) {
        transfer.responseHeaders.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.responseHeaders.emplace_back(trimmed(line.substr(0, colon)),
                                              trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

std::size_t URLConnection::Transfer::takeBody(char* bytes, std::size_t size, std::size_t count,
                                              void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    transfer.postResponse();
    // Bodies without a declared length are only caught here.
    if (length > transfer.maximumBodySize - transfer.body.size()) {
        transfer.bodyTooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.insert(transfer.body.end(), bytes, bytes + length);
    return length;
}

void URLConnection::Transfer::run() {
    // libcurl is loaded here, with the first download, rather than on the owner's loop.
    const CurlLibrary* library = loadedCurl();
    if (!library) {
        postCompletion(ErrorInfo{errorDomain,
                                 unknown,
                                 "The download library can't be loaded: " + curlModule().problem,
                                 {}});
        return;
    }
    {
        std::lock_guard lock(mutex);
        multi = library->curl_multi_init();
    }
    easy = multi ? library->curl_easy_init() : nullptr;
    if (!easy) {
        postCompletion(ErrorInfo{errorDomain, unknown, "The transfer could not be set up.", {}});
        releaseMulti();
        return;
    }
    char detail[CURL_ERROR_SIZE] = "";
    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : requestHeaders)
        headerList = library->curl_slist_append(headerList, (name + ": " + value).c_str());

    library->curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    library->curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowedProtocols);
    library->curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
    library->curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    library->curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maximumRedirects);
    library->curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMilliseconds);
    library->curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library->curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    if (maximumBodySize > 0)
        library->curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                                  static_cast<curl_off_t>(maximumBodySize));
    // Signals would reach whatever thread happens to get them; time-outs work without.
    library->curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    library->curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    if (method == "HEAD")
        library->curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        library->curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    library->curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::takeHeaderLine);
    library->curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    library->curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::takeBody);
    library->curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    library->curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);

    library->curl_multi_add_handle(multi, easy);
    int running = 1;
    CURLMcode failure = CURLM_OK;
    // The multi interface rather than curl_easy_perform so that abandon() can wake the
    // wait at once instead of the transfer running on until its next progress check.
    while (!abandoned) {
        failure = library->curl_multi_perform(multi, &running);
        if (failure != CURLM_OK || running == 0) break;
        failure = library->curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (failure != CURLM_OK) break;
    }
    std::optional<CURLcode> result;
    int queued = 0;
    while (CURLMsg* message = library->curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (result == CURLE_OK) {
        postResponse();
        postCompletion(std::nullopt);
    } else if (result) {
        postCompletion(errorFor(*result, detail));
    } else {
        postCompletion(ErrorInfo{errorDomain, unknown, library->curl_multi_strerror(failure), {}});
    }
    library->curl_multi_remove_handle(multi, easy);
    library->curl_easy_cleanup(easy);
    library->curl_slist_free_all(headerList);
    releaseMulti();
}

// Closes the connections the transfer kept open as soon as it is over, however long the
// owner holds on to the connection object.
void URLConnection::Transfer::releaseMulti() {
    std::lock_guard lock(mutex);
    if (multi) curl().curl_multi_cleanup(multi);
    multi = nullptr;
}

URLConnection::URLConnection(Request request, platform::RunLoop& owner)
    : request_(std::move(request)), owner_(&owner) {}

std::shared_ptr<URLConnection> URLConnection::create(Request request) {
    platform::RunLoop* current = platform::RunLoop::current();
    return std::shared_ptr<URLConnection>(
        new URLConnection(std::move(request), current ? *current : platform::RunLoop::main()));
}

URLConnection::~URLConnection() {
    // Never runs on the transfer thread: that thread holds the connection only weakly.
    if (transfer_) transfer_->abandon();
    if (worker_.joinable()) worker_.join();
}

void URLConnection::start() {
    if (state_ != State::ready) return;
    state_ = State::running;
    self_ = shared_from_this();
    const std::weak_ptr<URLConnection> weakSelf = self_;

    const std::string scheme = asciiLowercased(request_.url.scheme());
    if (scheme != "http" && scheme != "https") {
        const ErrorInfo error{errorDomain,
                              unsupportedURL,
                              "Only http and https addresses can be downloaded, not \"" + scheme +
                                  ":\" ones.",
                              {}};
        owner_->post([weakSelf, error] {
            if (auto self = weakSelf.lock()) self->finish(&error, Data());
        });
        return;
    }

    transfer_ = std::make_shared<Transfer>(*owner_, weakSelf);
    transfer_->url = request_.url.absoluteString();
    transfer_->method = request_.method;
    transfer_->requestHeaders = request_.headers;
    transfer_->maximumBodySize = maximumBodySize_;
    transfer_->timeoutMilliseconds = std::max(1L, std::lround(timeout_ * 1000));
    transfer_->idleSeconds = std::max(1L, static_cast<long>(std::ceil(idleTimeout_)));
    worker_ = std::thread([transfer = transfer_] { transfer->run(); });
}

void URLConnection::stop() {
    state_ = State::ended;
    if (transfer_) transfer_->abandon();
    // Last, since it may let go of the final reference to this connection.
    std::shared_ptr<URLConnection> release = std::move(self_);
}

void URLConnection::receiveResponse(int status, const Headers& headers) {
    if (state_ != State::running || !onResponse_) return;
    if (!onResponse_(status, headers)) {
        const ErrorInfo error{errorDomain, cancelled, "The download was cancelled.", {}};
        finish(&error, Data());
    }
}

void URLConnection::finish(const ErrorInfo* error, const Data& data) {
    if (state_ != State::running) return;
    if (error) {
        if (onError_) onError_(*error);
    } else if (onReceivingAllData_) {
        onReceivingAllData_(data);
    }
    stop();
}

} // namespace OV
