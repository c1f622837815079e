#include "platform/desktop/x11/X11Pasteboard.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/URL.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/text/UniformTypes.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xfixes.h>

namespace platform {
namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply> ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// Larger data goes in increments. Receivers must take any size, but many read a property
// in pieces of this order anyway.
constexpr std::size_t largestChunk = 256 * 1024;
// A receiver that stops taking increments for this long is dropped.
constexpr auto transferPatience = std::chrono::seconds(10);

// UTF-8 text as the ICCCM's STRING: Latin-1, each character Latin-1 can't hold a question
// mark.
Data latin1Of(std::string_view utf8) {
    std::string latin1;
    latin1.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = decodeUtf8(utf8, at);
        latin1 += c.value < 0x100 ? char(c.value) : '?';
        at += c.length;
    }
    return Data::fromString(latin1);
}

} // namespace

// What this program offers from one clearContents() on: the items as written, and the data
// of each target they make.
struct X11Pasteboard::Offer {
    xcb_timestamp_t time = 0;
    // Which claim of the selection this is (claimCount_).
    std::uint64_t claim = 0;
    std::vector<PasteboardItem> items;
    std::vector<std::pair<xcb_atom_t, Data>> targets;

    const Data* dataOf(xcb_atom_t target) const {
        for (const auto& [atom, data] : targets)
            if (atom == target) return &data;
        return nullptr;
    }
};

struct X11Pasteboard::Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    Data data;
    std::size_t sent = 0;
    bool finished = false;
    std::chrono::steady_clock::time_point deadline;
};

// An answer for the reading thread: a SelectionNotify, or a new value or deletion of a
// property of the pasteboard's window.
struct X11Pasteboard::Notice {
    bool isSelection;
    xcb_atom_t target;   // SelectionNotify
    xcb_atom_t property; // both
    std::uint8_t state;  // PropertyNotify
    xcb_timestamp_t time;
};

// A change counted from a notice: the time at which its owner took the selection, the
// owner's window (None when the owner went and the selection with it), and the process the
// server named for that window when the notice came (none when it named none).
struct X11Pasteboard::Change {
    std::int64_t count;
    xcb_timestamp_t ownerTime;
    xcb_window_t owner;
    std::optional<std::int64_t> ownerProcess;
};

std::shared_ptr<X11Pasteboard> X11Pasteboard::open(const std::string& display) {
    const auto connected = connectToDisplay(display);
    if (!connected) return nullptr;
    xcb_connection_t* connection = connected->connection;
    const auto eventBase = xfixesEventBase(connection);
    if (!eventBase) {
        xcb_disconnect(connection);
        systemLog("The X display has no XFixes extension: the clipboard can't be watched");
        return nullptr;
    }
    auto reader = X11ClipboardReader::open(display);
    if (!reader) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::shared_ptr<X11Pasteboard>(
        new X11Pasteboard(connection, connected->root, *eventBase, std::move(reader)));
}

X11Pasteboard::X11Pasteboard(xcb_connection_t* connection, std::uint32_t root,
                             std::uint8_t xfixesEventBase,
                             std::unique_ptr<X11ClipboardReader> reader)
    : connection_(connection), xfixesEventBase_(xfixesEventBase), reader_(std::move(reader)) {
    const std::size_t largestRequest = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    chunkSize_ = std::min(largestChunk, largestRequest - 64);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    multiple_ = atom("MULTIPLE");
    utf8String_ = atom("UTF8_STRING");
    text_ = atom("TEXT");
    textPlain_ = atom("text/plain");
    timestamp_ = atom("TIMESTAMP");
    incr_ = atom("INCR");
    atomPair_ = atom("ATOM_PAIR");
    stampProperty_ = atom("TOVRELLE_TIMESTAMP");

    window_ = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_xfixes_select_selection_input(connection_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Contents already there count as one change: a watcher that has seen none reports them.
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    if (owner && owner->owner != XCB_NONE) changeCount_ = 1;
    pump_ = std::thread([this] { pump(); });
}

X11Pasteboard::~X11Pasteboard() {
    stopping_ = true;
    // Sent with no event mask, the message goes to the window's creator: this connection.
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = window_;
    xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&wake));
    xcb_flush(connection_);
    pump_.join();
    xcb_disconnect(connection_);
}

// ---- Event thread ----

void X11Pasteboard::pump() {
    // Null when the connection broke: nothing more will come.
    while (xcb_generic_event_t* received = xcb_wait_for_event(connection_)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(received, &std::free);
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE && stopping_) return;
        handle(*event);
    }
}

void X11Pasteboard::handle(const xcb_generic_event_t& event) {
    const std::uint8_t kind = event.response_type & 0x7F;
    if (kind == xfixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto& notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notice.owner == window_) {
            std::lock_guard lock(claimsMutex_);
            const auto claim =
                std::find(claims_.begin(), claims_.end(), notice.selection_timestamp);
            if (claim != claims_.end()) {
                claims_.erase(claim);
                return;
            }
        }
        // Asked here, where the notice is handled anyway, before the change is announced:
        // whoever judges the change by its owner finds the answer without a round trip of
        // its own. The server answers it itself, whatever the owner does.
        const auto ownerProcess = notice.owner == window_ ? std::optional<std::int64_t>(getpid())
                                                          : processOfWindow(notice.owner);
        {
            std::lock_guard lock(changesMutex_);
            changes_.push_back(
                {++changeCount_, notice.selection_timestamp, notice.owner, ownerProcess});
            // Reads follow changes within moments: a few are enough.
            if (changes_.size() > 16) changes_.pop_front();
        }
        if (notice.owner != window_) {
            {
                std::lock_guard lock(offerMutex_);
                offer_.reset();
            }
            announceChange();
        }
    } else if (kind == XCB_SELECTION_REQUEST) {
        serve(reinterpret_cast<const xcb_selection_request_event_t&>(event));
    } else if (kind == XCB_SELECTION_CLEAR) {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        std::lock_guard lock(offerMutex_);
        if (clear.selection == clipboard_ && offer_ && clear.time >= offer_->time) offer_.reset();
        if (clear.selection == XCB_ATOM_PRIMARY && primaryOffer_ && clear.time >= primaryTime_)
            primaryOffer_.reset();
    } else if (kind == XCB_SELECTION_NOTIFY || kind == XCB_PROPERTY_NOTIFY) {
        Notice notice{};
        if (kind == XCB_SELECTION_NOTIFY) {
            const auto& answer = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            notice = {true, answer.target, answer.property, 0, answer.time};
        } else {
            const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (change.window != window_) {
                // A receiver of increments took one: send the next.
                if (change.state != XCB_PROPERTY_DELETE) return;
                for (auto& transfer : transfers_)
                    if (transfer.requestor == change.window && transfer.property == change.atom)
                        sendChunk(transfer);
                std::erase_if(transfers_, [](const Transfer& t) { return t.finished; });
                return;
            }
            notice = {false, XCB_NONE, change.atom, change.state, change.time};
        }
        std::lock_guard lock(noticesMutex_);
        // Nobody waits for answers that pile up (deletions of our own property, say).
        if (notices_.size() > 1024) notices_.pop_front();
        notices_.push_back(notice);
        noticeCame_.notify_all();
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(transfers_, [&](const Transfer& t) { return t.deadline < now; });
}

std::shared_ptr<const X11Pasteboard::Offer> X11Pasteboard::currentOffer() const {
    std::lock_guard lock(offerMutex_);
    return offer_;
}

std::shared_ptr<const X11Pasteboard::Offer> X11Pasteboard::offerFor(xcb_atom_t selection,
                                                                    xcb_timestamp_t time) const {
    std::lock_guard lock(offerMutex_);
    const bool primary = selection == XCB_ATOM_PRIMARY;
    if (!primary && selection != clipboard_) return nullptr;
    const auto& offer = primary ? primaryOffer_ : offer_;
    if (!offer) return nullptr;
    const xcb_timestamp_t since = primary ? primaryTime_ : offer->time;
    return time == XCB_CURRENT_TIME || time >= since ? offer : nullptr;
}

void X11Pasteboard::serve(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = XCB_NONE;
    // Clients older than the ICCCM name no property: the target stands for it.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const auto offer = offerFor(request.selection, request.time);
    if (offer) noteQuestion(offer->claim);
    if (offer && convert(*offer, request.requestor, request.target, property, false))
        answer.property = property;
    // A receiver that asks for the contents it was pasted after newer ones replaced them
    // gets nothing: said here, as the receiver may just show nothing.
    if (!offer && request.selection == clipboard_)
        if (const auto current = currentOffer())
            systemLogFormat("Refused a request for the clipboard stamped %u: this program's "
                            "contents are newer (%u)",
                            unsigned(request.time), unsigned(current->time));
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
    xcb_flush(connection_);
}

bool X11Pasteboard::convert(const Offer& offer, xcb_window_t requestor, xcb_atom_t target,
                            xcb_atom_t property, bool nested) {
    if (target == targets_) {
        std::vector<xcb_atom_t> atoms = {targets_, multiple_, timestamp_};
        for (const auto& [atom, data] : offer.targets)
            atoms.push_back(atom);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM,
                            32, std::uint32_t(atoms.size()), atoms.data());
        return true;
    }
    if (target == timestamp_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property,
                            XCB_ATOM_INTEGER, 32, 1, &offer.time);
        return true;
    }
    if (target == multiple_) {
        if (nested) return false;
        // The requestor's property lists target and property pairs; a pair we can't
        // convert gets None as its property.
        auto pairs = own(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, requestor, property, atomPair_, 0, 1024),
            nullptr));
        if (!pairs || pairs->format != 32) return false;
        const int count = xcb_get_property_value_length(pairs.get()) / 4;
        if (count == 0) return false;
        std::vector<xcb_atom_t> list(count);
        std::memcpy(list.data(), xcb_get_property_value(pairs.get()), list.size() * 4);
        for (int i = 0; i + 1 < count; i += 2)
            if (!convert(offer, requestor, list[i], list[i + 1], true)) list[i + 1] = XCB_NONE;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atomPair_, 32,
                            std::uint32_t(list.size()), list.data());
        return true;
    }
    const Data* data = offer.dataOf(target);
    if (!data) return false;
    {
        // Counted for the newest claim asked for; a request of an older claim's contents
        // (PRIMARY can still hold them) doesn't count.
        std::lock_guard lock(requestsMutex_);
        if (offer.claim > requestedClaim_) {
            requestedClaim_ = offer.claim;
            requests_ = 0;
        }
        if (offer.claim == requestedClaim_) ++requests_;
    }
    // TEXT leaves the encoding to the owner; the answer's type names the one it chose.
    const xcb_atom_t type = target == text_ ? utf8String_ : target;
    if (data->size() <= chunkSize_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            std::uint32_t(data->size()), data->bytes());
        return true;
    }
    // In increments: announce the size, then send a piece each time the requestor deletes
    // the property. The requestor's property changes reach us once we ask for them.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &mask);
    const std::uint32_t size = std::uint32_t(std::min<std::size_t>(data->size(), UINT32_MAX));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1,
                        &size);
    std::erase_if(transfers_, [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    transfers_.push_back({requestor, property, type, *data, 0, false,
                          std::chrono::steady_clock::now() + transferPatience});
    return true;
}

void X11Pasteboard::sendChunk(Transfer& transfer) {
    const std::size_t length = std::min(chunkSize_, transfer.data.size() - transfer.sent);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                        transfer.type, 8, std::uint32_t(length),
                        transfer.data.bytes() + transfer.sent);
    // The empty piece after the last one ends the transfer.
    transfer.finished = length == 0;
    transfer.sent += length;
    transfer.deadline = std::chrono::steady_clock::now() + transferPatience;
    const bool lastToRequestor =
        std::none_of(transfers_.begin(), transfers_.end(), [&](const Transfer& other) {
            return &other != &transfer && other.requestor == transfer.requestor && !other.finished;
        });
    if (transfer.finished && lastToRequestor) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, transfer.requestor, XCB_CW_EVENT_MASK, &none);
    }
    xcb_flush(connection_);
}

// ---- Main thread ----

std::optional<X11Pasteboard::Notice>
X11Pasteboard::waitForNotice(const std::function<bool(const Notice&)>& wanted,
                             std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(noticesMutex_);
    while (true) {
        // Whatever came before the answer belongs to an earlier exchange.
        while (!notices_.empty()) {
            const Notice notice = notices_.front();
            notices_.pop_front();
            if (wanted(notice)) return notice;
        }
        if (noticeCame_.wait_until(lock, deadline) == std::cv_status::timeout && notices_.empty())
            return std::nullopt;
    }
}

xcb_atom_t X11Pasteboard::atom(const std::string& name) {
    if (auto known = atomsByName_.find(name); known != atomsByName_.end()) return known->second;
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(name.size()), name.c_str()),
        nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE) atomsByName_[name] = atom;
    return atom;
}

std::optional<std::int64_t> X11Pasteboard::ownerProcessIdentifier() {
    if (currentOffer()) return std::int64_t(getpid());
    // The notice of the latest change named its owner's window; the server is asked only
    // when none did (contents there before the pasteboard opened, or this program's own
    // claim, which counts no notice).
    // Its process was asked for when its notice came.
    if (const auto change = changeNumbered(changeCount_.load())) return change->ownerProcess;
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    return processOfWindow(owner ? owner->owner : xcb_window_t(XCB_NONE));
}

std::optional<std::int64_t> X11Pasteboard::ownerIdentifier() {
    if (currentOffer()) return std::int64_t(window_);
    // The window the latest change's notice named; unknown without one.
    const auto change = changeNumbered(changeCount_.load());
    if (!change || change->owner == XCB_NONE) return std::nullopt;
    return std::int64_t(change->owner);
}

std::optional<std::int64_t> X11Pasteboard::processOfWindow(xcb_window_t ownerWindow) {
    if (ownerWindow == XCB_NONE) return std::nullopt;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection_, &xcb_res_id);
    if (!res || !res->present) return std::nullopt;
    const xcb_res_client_id_spec_t spec{ownerWindow, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto ids = own(xcb_res_query_client_ids_reply(
        connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
    if (!ids) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
            xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        return std::int64_t(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

void X11Pasteboard::noteQuestion(std::uint64_t claim) {
    std::lock_guard lock(questionsMutex_);
    if (questionedClaim_ != claim) questions_ = 0;
    questionedClaim_ = claim;
    ++questions_;
}

std::optional<std::uint64_t> X11Pasteboard::ownContentsQuestionCount() {
    const auto offer = currentOffer();
    if (!offer || offer->claim != claimCount_) return std::nullopt;
    std::lock_guard lock(questionsMutex_);
    return questionedClaim_ == offer->claim ? questions_ : 0;
}

std::optional<std::uint64_t> X11Pasteboard::ownContentsRequestCount() {
    const auto offer = currentOffer();
    if (!offer || offer->claim != claimCount_) return std::nullopt;
    std::lock_guard lock(requestsMutex_);
    return requestedClaim_ == offer->claim ? requests_ : 0;
}

bool X11Pasteboard::offerAsPrimarySelectionToo() {
    const auto offer = currentOffer();
    if (!offer || offer->claim != claimCount_) return false;
    const auto claimPrimary = [&](xcb_timestamp_t time) {
        // Before the claim, as for the clipboard: requests that follow it find the offer.
        {
            std::lock_guard lock(offerMutex_);
            primaryOffer_ = offer;
            primaryTime_ = time;
        }
        xcb_set_selection_owner(connection_, window_, XCB_ATOM_PRIMARY, time);
        auto owner = own(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, XCB_ATOM_PRIMARY), nullptr));
        if (owner && owner->owner == window_) return true;
        std::lock_guard lock(offerMutex_);
        if (primaryOffer_ == offer && primaryTime_ == time) primaryOffer_.reset();
        return false;
    };
    // Text selected since the clipboard's claim makes its time too old for PRIMARY.
    if (claimPrimary(offer->time)) return true;
    const auto time = serverTime();
    return time && claimPrimary(*time);
}

std::vector<std::string> X11Pasteboard::ownTypes(const Offer& offer) {
    std::vector<std::string> types;
    for (const auto& item : offer.items)
        for (auto& type : item.types())
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(std::move(type));
    return types;
}

X11ClipboardReader::Request X11Pasteboard::request(ReadScope scope,
                                                   std::optional<std::int64_t> changeCount) const {
    X11ClipboardReader::Request request;
    request.scope = scope;
    if (changeCount) {
        // Contents there before the pasteboard opened came with no notice: their owner's
        // time is unknown.
        const auto change = changeNumbered(*changeCount);
        request.ownerTime = change ? change->ownerTime : XCB_CURRENT_TIME;
        if (change) request.owner = change->owner;
    }
    request.byteLimit = readSizeLimit();
    request.itemLimit = readItemLimit();
    request.timeLimit = readTimeLimit();
    return request;
}

Pasteboard::Reading X11Pasteboard::readAndWait(const X11ClipboardReader::Request& request) {
    std::promise<Reading> answer;
    auto future = answer.get_future();
    reader_->read(request, [&answer](Reading reading) { answer.set_value(std::move(reading)); });
    return future.get();
}

std::vector<std::string> X11Pasteboard::types(ErrorInfo* error) {
    if (const auto offer = currentOffer()) return ownTypes(*offer);
    auto reading = readAndWait(request(ReadScope::types, std::nullopt));
    if (error && !reading.error.domain.empty()) *error = reading.error;
    return reading.types;
}

std::vector<PasteboardItem> X11Pasteboard::pasteboardItems(ErrorInfo* error) {
    if (const auto offer = currentOffer()) return offer->items;
    auto reading = readAndWait(request(ReadScope::items, std::nullopt));
    if (error && !reading.error.domain.empty()) *error = reading.error;
    return reading.items;
}

std::vector<PasteboardItem> X11Pasteboard::pasteboardItemsAtChangeCount(std::int64_t changeCount,
                                                                        ErrorInfo* error) {
    if (changeCount_ != changeCount) {
        setSuperseded(error);
        return {};
    }
    if (const auto offer = currentOffer()) return offer->items;
    auto reading = readAndWait(request(ReadScope::items, changeCount));
    if (error && !reading.error.domain.empty()) *error = reading.error;
    return reading.items;
}

void X11Pasteboard::readAtChangeCount(std::int64_t changeCount, ReadScope scope,
                                      std::function<void(Reading)> done) {
    const auto answer = [done = std::move(done)](Reading reading) {
        RunLoop::main().post([done, reading = std::move(reading)] { done(reading); });
    };
    Reading reading;
    if (changeCount_ != changeCount) {
        setSuperseded(&reading.error);
    } else if (const auto offer = currentOffer()) {
        if (scope == ReadScope::types)
            reading.types = ownTypes(*offer);
        else
            reading.items = offer->items;
    } else {
        reader_->read(request(scope, changeCount), answer);
        return;
    }
    answer(std::move(reading));
}

std::optional<X11Pasteboard::Change> X11Pasteboard::changeNumbered(std::int64_t count) const {
    std::lock_guard lock(changesMutex_);
    for (const auto& change : changes_)
        if (change.count == count) return change;
    return std::nullopt;
}

std::optional<xcb_timestamp_t> X11Pasteboard::serverTime() {
    {
        std::lock_guard lock(noticesMutex_);
        notices_.clear();
    }
    // Appending nothing to a property changes nothing but brings a PropertyNotify with the
    // server's time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, stampProperty_, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(connection_);
    const auto notice = waitForNotice(
        [&](const Notice& notice) {
            return !notice.isSelection && notice.property == stampProperty_;
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(2));
    if (!notice) return std::nullopt;
    return notice->time;
}

namespace {
// Whether server time `a` comes after `b`; the server's clock wraps every 49.7 days.
bool isLater(xcb_timestamp_t a, xcb_timestamp_t b) {
    return std::int32_t(a - b) > 0;
}
} // namespace

std::optional<xcb_timestamp_t> X11Pasteboard::actionTime() const {
    const xcb_timestamp_t action = latestActionTime_ ? latestActionTime_() : 0;
    if (action == XCB_CURRENT_TIME || (claimTime_ != 0 && !isLater(action, claimTime_)))
        return std::nullopt;
    {
        // A claim older than the selection's last change is refused by the server.
        std::lock_guard lock(changesMutex_);
        if (!changes_.empty() && !isLater(action, changes_.back().ownerTime)) return std::nullopt;
    }
    return action;
}

// ICCCM stamps a claim with the time of the event that caused it. The user's latest action
// (the hot key of a paste) saves asking the server for its time, an exchange before the
// paste keys can go; should the server refuse that time (a change whose notice hasn't come
// yet), the claim is made again at the server's time.
std::int64_t X11Pasteboard::clearContents() {
    if (const auto time = actionTime(); time && claim(*time)) return ++changeCount_;
    const auto time = serverTime();
    if (!time || !claim(*time)) return changeCount_;
    return ++changeCount_;
}

bool X11Pasteboard::claim(xcb_timestamp_t time) {
    // Both before the claim: requests that follow it find the new (empty) contents, and the
    // event thread knows the notice of the claim when it comes.
    auto offer = std::make_shared<Offer>();
    offer->time = time;
    offer->claim = ++claimCount_;
    {
        std::lock_guard lock(offerMutex_);
        offer_ = std::move(offer);
    }
    {
        std::lock_guard lock(claimsMutex_);
        claims_.push_back(time);
        // Notices come within moments; old claims whose notice never came go.
        if (claims_.size() > 16) claims_.pop_front();
    }
    claimTime_ = time;
    xcb_set_selection_owner(connection_, window_, clipboard_, time);
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    if (!owner || owner->owner != window_) {
        std::lock_guard lock(offerMutex_);
        if (offer_ && offer_->time == time) offer_.reset();
        return false;
    }
    return true;
}

bool X11Pasteboard::writeObjects(const std::vector<PasteboardItem>& items, ErrorInfo* error) {
    auto current = currentOffer();
    if (!current || current->time != claimTime_) {
        ErrorInfo::set(error, errorDomain, notOwner,
                       "Can't write to the clipboard: another application owns it now");
        return false;
    }
    auto offer = std::make_shared<Offer>(*current);
    offer->items.insert(offer->items.end(), items.begin(), items.end());
    // The targets are made anew from all items: URIs of every item join in one list.
    offer->targets.clear();
    std::string uris, paths;
    bool text = false;
    for (const auto& item : offer->items) {
        for (const auto& type : item.types()) {
            const Data data = *item.dataForType(type);
            if (type == kUTTypeFileURL || type == kUTTypeURL) {
                uris.append(data.view()).append("\r\n");
                const auto url = URL::parse(data.view());
                if (url && url->isFileURL())
                    paths.append(paths.empty() ? "" : "\n").append(url->path());
                continue;
            }
            if (typeConformsTo(type, kUTTypePlainText)) text = true;
            const auto marker = clipboardMarkerText(type);
            const Data payload = marker.empty() ? data : Data::fromString(marker);
            for (const auto& name : clipboardTargetsForType(type)) {
                const xcb_atom_t target = atom(name);
                if (target != XCB_ATOM_NONE && !offer->dataOf(target))
                    offer->targets.emplace_back(target, payload);
            }
        }
    }
    if (!uris.empty())
        offer->targets.emplace_back(atom(clipboardTargetsForType(kUTTypeFileURL).front()),
                                    Data::fromString(uris));
    // Files are text too, as file managers offer them: their paths, one a line, for the
    // programs that take only text (a text editor, a terminal).
    if (!text && !paths.empty())
        for (const auto& name : clipboardTargetsForType(kUTTypeUTF8PlainText))
            if (const xcb_atom_t target = atom(name); target != XCB_ATOM_NONE)
                offer->targets.emplace_back(target, Data::fromString(paths));
    // UTF-8 text goes under every text target a receiver may ask for: the MIME type without
    // a charset, the ICCCM's TEXT (answered in UTF-8) and its Latin-1 STRING.
    if (const Data* utf8 = offer->dataOf(utf8String_)) {
        const Data plain = *utf8;
        for (const xcb_atom_t target : {textPlain_, text_, xcb_atom_t(XCB_ATOM_STRING)})
            if (target != XCB_ATOM_NONE && !offer->dataOf(target))
                offer->targets.emplace_back(
                    target, target == XCB_ATOM_STRING ? latin1Of(plain.view()) : plain);
    }
    std::lock_guard lock(offerMutex_);
    if (!offer_ || offer_->time != offer->time) {
        ErrorInfo::set(error, errorDomain, notOwner,
                       "Can't write to the clipboard: another application owns it now");
        return false;
    }
    offer_ = std::move(offer);
    return true;
}

} // namespace platform
