#include "platform/desktop/x11/X11Pasteboard.h"

#include "platform/base/SystemLog.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/text/UniformTypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// Targets that ask about the selection or for old encodings rather than carry a type.
const std::set<std::string, std::less<>> protocolTargets = {
    "TARGETS",          "MULTIPLE",        "TIMESTAMP", "SAVE_TARGETS",  "DELETE", "INCR",
    "INSERT_SELECTION", "INSERT_PROPERTY", "TEXT",      "COMPOUND_TEXT", "STRING", "C_STRING"};

// Larger data goes in increments. Receivers must take any size, but many read a property
// in pieces of this order anyway.
constexpr std::size_t largestChunk = 256 * 1024;
// A receiver that stops taking increments for this long is dropped.
constexpr auto transferPatience = std::chrono::seconds(10);

std::string latin1ToUTF8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// The URIs of a text/uri-list: one per line, without comments.
std::vector<std::string> urisOfList(std::string_view list) {
    std::vector<std::string> uris;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') uris.emplace_back(line);
    }
    return uris;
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

// A change counted from a notice: the time at which its owner took the selection, and the
// last request of this connection that the server had handled then.
struct X11Pasteboard::Change {
    std::int64_t count;
    xcb_timestamp_t ownerTime;
    std::uint32_t lastHandledRequest;
};

// A target the owner offers, with the type it carries.
struct X11Pasteboard::Target {
    xcb_atom_t atom;
    std::string name;
    std::string type;
};

// One read of the selection: its byte budget, and the first failure, which ends it.
class X11Pasteboard::Read {
public:
    // `time` is the owner's: a later owner refuses, where it keeps to the protocol.
    Read(X11Pasteboard& pasteboard, ErrorInfo* error, xcb_timestamp_t time = XCB_CURRENT_TIME)
        : pasteboard_(pasteboard), error_(error), budget_(pasteboard.readSizeLimit()), time_(time) {
    }

    bool failed() const { return failed_; }
    // The sequence number of the read's last conversion request.
    std::uint32_t lastRequest() const { return lastRequest_; }

    void fail(std::int64_t code, const std::string& description) {
        if (failed_) return;
        failed_ = true;
        ErrorInfo::set(error_, errorDomain, code, description);
    }

    // The data the owner gives for the target, or nothing when it refuses (or the read
    // failed: see failed()).
    std::optional<Data> convert(xcb_atom_t target, const std::string& name) {
        if (failed_) return std::nullopt;
        X11Pasteboard& p = pasteboard_;
        xcb_connection_t* c = p.connection_;
        {
            std::lock_guard lock(p.noticesMutex_);
            p.notices_.clear();
        }
        xcb_delete_property(c, p.window_, p.property_);
        lastRequest_ =
            xcb_convert_selection(c, p.window_, p.clipboard_, target, p.property_, time_).sequence;
        xcb_flush(c);
        const auto answer = p.waitForNotice(
            [&](const Notice& notice) { return notice.isSelection && notice.target == target; },
            deadline());
        if (!answer) {
            fail(timedOut, "The clipboard's owner didn't answer for '" + name + "' in time");
            return std::nullopt;
        }
        if (answer->property == XCB_NONE) return std::nullopt;

        std::vector<std::uint8_t> bytes;
        const auto type = readProperty(bytes, name);
        if (!type) return std::nullopt;
        if (*type != p.incr_) return Data(std::move(bytes));
        return readIncrements(bytes, name);
    }

private:
    std::chrono::steady_clock::time_point deadline() const {
        return std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(pasteboard_.readTimeout_));
    }

    // Appends the value of the pasteboard's property to `bytes` and deletes the property;
    // answers the property's type, nothing when the read failed.
    std::optional<xcb_atom_t> readProperty(std::vector<std::uint8_t>& bytes,
                                           const std::string& name) {
        X11Pasteboard& p = pasteboard_;
        // One request for all of it: a budget in 32-bit units, plus one to see an excess.
        const std::uint32_t units = std::uint32_t(std::min<std::uint64_t>(
            budget_ / 4 + 1, std::numeric_limits<std::uint32_t>::max() / 4));
        auto reply =
            own(xcb_get_property_reply(p.connection_,
                                       xcb_get_property(p.connection_, 1, p.window_, p.property_,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, units),
                                       nullptr));
        if (!reply) {
            fail(malformed, "Can't read the clipboard's answer for '" + name + "'");
            return std::nullopt;
        }
        const int length = xcb_get_property_value_length(reply.get());
        if (reply->bytes_after > 0 || std::uint64_t(length) > budget_) {
            xcb_delete_property(p.connection_, p.window_, p.property_);
            fail(tooLarge, "The clipboard holds more than " +
                               std::to_string(pasteboard_.readSizeLimit()) + " bytes");
            return std::nullopt;
        }
        const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        bytes.insert(bytes.end(), value, value + length);
        budget_ -= std::uint64_t(length);
        format_ = reply->format;
        return reply->type;
    }

    std::optional<Data> readIncrements(const std::vector<std::uint8_t>& announcement,
                                       const std::string& name) {
        X11Pasteboard& p = pasteboard_;
        // The announcement is a lower bound of the size, which some owners (xclip) leave out.
        if (format_ != 32 || announcement.size() > 4) {
            fail(malformed, "The clipboard's owner started a broken transfer of '" + name + "'");
            return std::nullopt;
        }
        std::uint32_t announced = 0;
        if (announcement.size() == 4) std::memcpy(&announced, announcement.data(), 4);
        std::vector<std::uint8_t> bytes;
        bytes.reserve(std::min<std::uint64_t>(announced, budget_));
        std::optional<xcb_atom_t> type;
        while (true) {
            const auto notice = p.waitForNotice(
                [&](const Notice& notice) {
                    return !notice.isSelection && notice.property == p.property_ &&
                           notice.state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline());
            if (!notice) {
                fail(timedOut, "The clipboard's owner stopped sending '" + name + "'");
                return std::nullopt;
            }
            const std::size_t before = bytes.size();
            const auto chunkType = readProperty(bytes, name);
            if (!chunkType) return std::nullopt;
            if (bytes.size() == before) break;
            if (*chunkType == p.incr_ || (type && *chunkType != *type)) {
                fail(malformed, "The clipboard's owner broke the transfer of '" + name + "'");
                return std::nullopt;
            }
            type = chunkType;
        }
        return Data(std::move(bytes));
    }

    X11Pasteboard& pasteboard_;
    ErrorInfo* error_;
    std::uint64_t budget_;
    xcb_timestamp_t time_;
    std::uint32_t lastRequest_ = 0;
    std::uint8_t format_ = 0;
    bool failed_ = false;
};

std::shared_ptr<X11Pasteboard> X11Pasteboard::open(const std::string& display) {
    const auto connected = connectToDisplay(display);
    if (!connected) return nullptr;
    xcb_connection_t* connection = connected->connection;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    auto version = own(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    if (!xfixes || !xfixes->present || !version) {
        xcb_disconnect(connection);
        systemLog("The X display has no XFixes extension: the clipboard can't be watched");
        return nullptr;
    }
    return std::shared_ptr<X11Pasteboard>(
        new X11Pasteboard(connection, connected->root, xfixes->first_event));
}

X11Pasteboard::X11Pasteboard(xcb_connection_t* connection, std::uint32_t root,
                             std::uint8_t xfixesEventBase)
    : connection_(connection), xfixesEventBase_(xfixesEventBase) {
    const std::size_t largestRequest = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    chunkSize_ = std::min(largestChunk, largestRequest - 64);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    multiple_ = atom("MULTIPLE");
    timestamp_ = atom("TIMESTAMP");
    incr_ = atom("INCR");
    atomPair_ = atom("ATOM_PAIR");
    property_ = atom("TOVRELLE_SELECTION");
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
        {
            std::lock_guard lock(changesMutex_);
            changes_.push_back({++changeCount_, notice.selection_timestamp, event.full_sequence});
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
        if (offer_ && clear.time >= offer_->time) offer_.reset();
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
    const auto offer = currentOffer();
    if (offer && request.selection == clipboard_ &&
        (request.time == XCB_CURRENT_TIME || request.time >= offer->time) &&
        convert(*offer, request.requestor, request.target, property, false))
        answer.property = property;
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
    requestedClaim_ = offer.claim;
    if (data->size() <= chunkSize_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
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
    transfers_.push_back({requestor, property, target, *data, 0, false,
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

// ---- Reading thread ----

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
    if (atom != XCB_ATOM_NONE) {
        atomsByName_[name] = atom;
        namesByAtom_[atom] = name;
    }
    return atom;
}

std::string X11Pasteboard::atomName(xcb_atom_t atom) {
    if (auto known = namesByAtom_.find(atom); known != namesByAtom_.end()) return known->second;
    auto reply =
        own(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply.get()),
                     std::size_t(xcb_get_atom_name_name_length(reply.get())));
    atomsByName_[name] = atom;
    namesByAtom_[atom] = name;
    return name;
}

std::vector<X11Pasteboard::Target> X11Pasteboard::offeredTargets(Read& read) {
    const auto list = read.convert(targets_, "TARGETS");
    if (!list) return {};
    std::vector<Target> targets;
    std::set<std::string> types;
    std::optional<xcb_atom_t> latin1;
    for (std::size_t at = 0; at + 4 <= list->size(); at += 4) {
        xcb_atom_t target;
        std::memcpy(&target, list->bytes() + at, 4);
        std::string name = atomName(target);
        if (name == "STRING") latin1 = target;
        if (name.empty() || protocolTargets.contains(name)) continue;
        std::string type = typeForClipboardTarget(name);
        // The first target of a type carries it; the others are the same data again.
        if (types.insert(type).second)
            targets.push_back({target, std::move(name), std::move(type)});
    }
    // Old programs offer text only as Latin-1.
    if (latin1 && !types.contains(std::string(kUTTypeUTF8PlainText)))
        targets.push_back({*latin1, "STRING", std::string(kUTTypeUTF8PlainText)});
    return targets;
}

std::vector<PasteboardItem> X11Pasteboard::itemsOf(const std::vector<Target>& targets, Read& read) {
    std::vector<PasteboardItem> items(1);
    for (const auto& target : targets) {
        std::optional<Data> data = read.convert(target.atom, target.name);
        if (read.failed()) break;
        if (!data) continue;
        if (target.name == "STRING") data = Data::fromString(latin1ToUTF8(data->view()));
        if (const auto marker = clipboardMarkerText(target.type); !marker.empty()) {
            if (data->view() == marker) items.front().setDataForType(Data(), target.type);
        } else if (target.type == kUTTypeFileURL) {
            // One item per URI, the first one sharing the item of the other types.
            std::size_t index = 0;
            for (const auto& uri : urisOfList(data->view())) {
                if (index == items.size()) items.emplace_back();
                items[index++].setDataForType(
                    Data::fromString(uri), uri.starts_with("file:") ? kUTTypeFileURL : kUTTypeURL);
            }
        } else {
            items.front().setDataForType(std::move(*data), target.type);
        }
    }
    if (items.front().types().empty()) items.erase(items.begin());
    return items;
}

std::optional<std::int64_t> X11Pasteboard::ownerProcessIdentifier() {
    if (currentOffer()) return std::int64_t(getpid());
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    if (!owner || owner->owner == XCB_NONE) return std::nullopt;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection_, &xcb_res_id);
    if (!res || !res->present) return std::nullopt;
    const xcb_res_client_id_spec_t spec{owner->owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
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

std::optional<bool> X11Pasteboard::ownContentsRequested() {
    const auto offer = currentOffer();
    if (!offer || offer->claim != claimCount_) return std::nullopt;
    return requestedClaim_.load() == offer->claim;
}

std::vector<std::string> X11Pasteboard::types(ErrorInfo* error) {
    if (const auto offer = currentOffer()) {
        std::vector<std::string> types;
        for (const auto& item : offer->items)
            for (auto& type : item.types())
                if (std::find(types.begin(), types.end(), type) == types.end())
                    types.push_back(std::move(type));
        return types;
    }
    Read read(*this, error);
    std::vector<std::string> types;
    for (const auto& target : offeredTargets(read)) {
        // Markers and URI lists say their types in their data; both are short.
        if (!clipboardMarkerText(target.type).empty() || target.type == kUTTypeFileURL) {
            for (const auto& item : itemsOf({target}, read))
                for (auto& type : item.types())
                    if (std::find(types.begin(), types.end(), type) == types.end())
                        types.push_back(std::move(type));
        } else {
            types.push_back(target.type);
        }
    }
    return types;
}

std::vector<PasteboardItem> X11Pasteboard::pasteboardItems(ErrorInfo* error) {
    if (const auto offer = currentOffer()) return offer->items;
    Read read(*this, error);
    return itemsOf(offeredTargets(read), read);
}

std::vector<PasteboardItem> X11Pasteboard::pasteboardItemsAtChangeCount(std::int64_t changeCount,
                                                                        ErrorInfo* error) {
    const auto superseded = [&] {
        ErrorInfo::set(error, errorDomain, Pasteboard::superseded,
                       "The clipboard's contents changed before they could be read");
        return std::vector<PasteboardItem>();
    };
    if (changeCount_ != changeCount) return superseded();
    if (const auto offer = currentOffer()) return offer->items;
    // Contents there before the pasteboard opened came with no notice: their owner's time
    // is unknown.
    const auto change = changeNumbered(changeCount);
    Read read(*this, error, change ? change->ownerTime : XCB_CURRENT_TIME);
    auto items = itemsOf(offeredTargets(read), read);
    // Once the server answers this, every notice it sent before has been counted.
    serverTime();
    const auto next = changeNumbered(changeCount + 1);
    // Sequence numbers wrap: compared as the signed distance between them.
    if (next && std::int32_t(next->lastHandledRequest - read.lastRequest()) < 0)
        return superseded();
    return items;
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

std::int64_t X11Pasteboard::clearContents() {
    const auto time = serverTime();
    if (!time) return changeCount_;
    // Both before the claim: requests that follow it find the new (empty) contents, and the
    // event thread knows the notice of the claim when it comes.
    auto offer = std::make_shared<Offer>();
    offer->time = *time;
    offer->claim = ++claimCount_;
    {
        std::lock_guard lock(offerMutex_);
        offer_ = std::move(offer);
    }
    {
        std::lock_guard lock(claimsMutex_);
        claims_.push_back(*time);
        // Notices come within moments; old claims whose notice never came go.
        if (claims_.size() > 16) claims_.pop_front();
    }
    claimTime_ = *time;
    xcb_set_selection_owner(connection_, window_, clipboard_, *time);
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    if (!owner || owner->owner != window_) {
        std::lock_guard lock(offerMutex_);
        if (offer_ && offer_->time == *time) offer_.reset();
        return changeCount_;
    }
    return ++changeCount_;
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
    std::string uris;
    for (const auto& item : offer->items) {
        for (const auto& type : item.types()) {
            const Data data = *item.dataForType(type);
            if (type == kUTTypeFileURL || type == kUTTypeURL) {
                uris.append(data.view()).append("\r\n");
                continue;
            }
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
