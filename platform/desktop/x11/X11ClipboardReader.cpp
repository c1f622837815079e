#include "platform/desktop/x11/X11ClipboardReader.h"

#include "platform/base/SystemLog.h"
#include "platform/desktop/UriList.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/text/UniformTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <xcb/xfixes.h>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
// xcb hands replies over to be freed with free().
template <typename Reply> ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

SteadyClock::duration seconds(double value) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(value));
}

// Targets that ask about the selection or for old encodings rather than carry a type.
const std::set<std::string, std::less<>> protocolTargets = {
    "TARGETS",          "MULTIPLE",        "TIMESTAMP", "SAVE_TARGETS",  "DELETE", "INCR",
    "INSERT_SELECTION", "INSERT_PROPERTY", "TEXT",      "COMPOUND_TEXT", "STRING", "C_STRING"};

// Targets that name server resources or toolkit-private pictures instead of carrying data:
// never read.
const std::set<std::string, std::less<>> unreadTargets = {
    "PIXMAP",    "BITMAP",      "DRAWABLE",        "COLORMAP",        "application/x-qt-image",
    "image/xpm", "image/x-xpm", "image/x-xpixmap", "image/x-xbitmap", "image/xbm"};

// File managers' list of copied files: "copy" or "cut", then the files' URIs.
constexpr std::string_view copiedFilesTarget = "x-special/gnome-copied-files";

// A second after a newer owner came, an answer still awaited from the old one is given up.
constexpr double patienceAfterNewerOwner = 1;
// An incremental transfer's deadline grows by a second for each of these many bytes it
// announces.
constexpr double announcedBytesPerSecond = 10 << 20;
// Increments are read in pieces of at most this many bytes.
constexpr std::uint32_t incrementPieceBytes = 256 << 10;
// Atom names kept for later reads; owners that make up new ones can't grow the cache past it.
constexpr std::size_t keptAtomNames = 4096;

constexpr const char* supersededText = "The clipboard's contents changed before they could be read";
constexpr const char* ownerGoneText = "The clipboard's owner closed before its contents were read";

// The STRING target is Latin-1 by the ICCCM; each byte is one code point.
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

// A picture target, by its type or by a MIME name no type is known for: of those only one
// is read.
bool isImage(const std::string& name, const std::string& type) {
    return typeConformsTo(type, kUTTypeImage) || name.starts_with("image/");
}

// The bytes of an incremental transfer, gathered in one anonymous mapping that grows as
// they come. Growing moves the mapping's pages rather than copying them, so the transfer
// never holds its bytes twice, and an owner that announces no size costs no more than one
// that does.
class GrowingMapping {
public:
    explicit GrowingMapping(std::size_t expected) : expected_(expected) {}
    ~GrowingMapping() {
        if (base_) ::munmap(base_, capacity_);
    }
    GrowingMapping(const GrowingMapping&) = delete;
    GrowingMapping& operator=(const GrowingMapping&) = delete;

    std::size_t size() const { return size_; }

    // False when there is no memory for them.
    bool append(const void* bytes, std::size_t length) {
        if (length > capacity_ - size_ && !grow(size_ + length)) return false;
        std::memcpy(static_cast<std::uint8_t*>(base_) + size_, bytes, length);
        size_ += length;
        return true;
    }

    // The bytes, read-only from now on, in the mapping itself cut to their size.
    Data data() && {
        if (size_ == 0) return {};
        const std::size_t length = roundedToPages(size_);
        if (length < capacity_ && ::mremap(base_, capacity_, length, 0) != MAP_FAILED)
            capacity_ = length;
        ::mprotect(base_, capacity_, PROT_READ);
        void* base = std::exchange(base_, nullptr);
        std::shared_ptr<const void> owner(base, [capacity = capacity_](const void* mapping) {
            ::munmap(const_cast<void*>(mapping), capacity);
        });
        return Data::adopt(base, size_, std::move(owner));
    }

private:
    static std::size_t roundedToPages(std::size_t size) {
        static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        return (size + page - 1) / page * page;
    }

    bool grow(std::size_t needed) {
        constexpr std::size_t least = 1 << 20;
        const std::size_t wanted =
            roundedToPages(std::max({needed, expected_, least, capacity_ * 2}));
        void* grown = base_ ? ::mremap(base_, capacity_, wanted, MREMAP_MAYMOVE)
                            : ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (grown == MAP_FAILED) return false;
        base_ = grown;
        capacity_ = wanted;
        return true;
    }

    std::size_t expected_;
    void* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

} // namespace

// A target the owner offers, with the type it carries.
struct X11ClipboardReader::Target {
    xcb_atom_t atom;
    std::string name;
    std::string type;
};

// One read: its window, its deadline and byte budget, the owners that came meanwhile, and
// the first failure, which ends it.
class X11ClipboardReader::Read {
public:
    Read(X11ClipboardReader& reader, const Request& request, Pasteboard::Reading& reading)
        : reader_(reader), c_(reader.connection_), request_(request), reading_(reading),
          budget_(request.byteLimit), deadline_(SteadyClock::now() + seconds(request.timeLimit)) {
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, reader.root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
    }
    // Whatever the owner still sends for this read goes to a window no other read uses: kept
    // while an answer is due, else gone.
    ~Read() {
        if (watching_ && !ownerGone_) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &none);
        }
        if (due_)
            reader_.keepWindow(window_, *due_ == Due::notice);
        else
            xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    bool failed() const { return failed_; }
    std::size_t itemLimit() const { return request_.itemLimit; }
    bool pastDeadline() const { return SteadyClock::now() >= deadline_; }

    // Before the first request: takes in what the server told since the last read, ends the
    // read when its contents are known to be replaced or gone, and watches the owner's window
    // so that the read ends when it goes.
    void begin() {
        takeEvents([](const Event&) { return false; });
        reader_.dropExpiredWindows();
        const auto& newest = reader_.newestOwnerTime_;
        if (request_.ownerTime && newest &&
            (*request_.ownerTime == XCB_CURRENT_TIME || *newest > *request_.ownerTime)) {
            fail(Pasteboard::superseded, supersededText);
            return;
        }
        if (request_.owner) {
            owner_ = *request_.owner;
            // The owner of these contents closed since: the selection has no owner now.
            if (owner_ != XCB_NONE && request_.ownerTime && newest &&
                *newest == *request_.ownerTime && reader_.currentOwner_ == XCB_NONE) {
                fail(Pasteboard::superseded, ownerGoneText);
                return;
            }
        } else {
            auto reply = own(xcb_get_selection_owner_reply(
                c_, xcb_get_selection_owner(c_, reader_.clipboard_), nullptr));
            owner_ = reply ? reply->owner : xcb_window_t(XCB_NONE);
        }
        // The notices taken above were of owners before this one.
        ownerReplaced_ = false;
        if (owner_ == XCB_NONE) return;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        watchRequest_ = xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &mask).sequence;
        watching_ = true;
    }

    // The atoms the owner lists as its targets, at most maxTargets of them; nothing when it
    // refuses or the read failed (an answer that is no list of atoms fails it).
    std::optional<std::vector<xcb_atom_t>> targetList() {
        if (!ask(reader_.targets_, "TARGETS")) return std::nullopt;
        const auto cookie =
            xcb_get_property(c_, 1, window_, reader_.property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             std::uint32_t(maxTargets));
        auto reply = own(xcb_get_property_reply(c_, cookie, nullptr));
        answered(cookie.sequence);
        if (!reply) {
            fail(Pasteboard::malformed, "Can't read the clipboard's list of types");
            return std::nullopt;
        }
        if ((reply->type != XCB_ATOM_ATOM && reply->type != reader_.targets_) ||
            reply->format != 32) {
            fail(Pasteboard::malformed,
                 "The clipboard's owner answered something else than a list of its types");
            return std::nullopt;
        }
        std::vector<xcb_atom_t> atoms(std::size_t(xcb_get_property_value_length(reply.get())) / 4);
        std::memcpy(atoms.data(), xcb_get_property_value(reply.get()), atoms.size() * 4);
        if (reply->bytes_after > 0)
            systemLogFormat(
                "The clipboard's owner lists more than %zu types; only the first %zu are read",
                maxTargets, maxTargets);
        return atoms;
    }

    void fail(std::int64_t code, const std::string& description) {
        if (failed_) return;
        failed_ = true;
        ErrorInfo::set(&reading_.error, Pasteboard::errorDomain, code, description);
    }

    // The data the owner gives for the target, or nothing when it refuses (or the read
    // failed: see failed()).
    std::optional<Data> convert(xcb_atom_t target, const std::string& name) {
        if (!ask(target, name)) return std::nullopt;
        auto property = readProperty(name);
        if (!property) return std::nullopt;
        if (property->type != reader_.incr_) return std::move(*property).data();
        return readIncrements(*property, name);
    }

    // For the reads of one change: fails as superseded when a newer owner took the
    // selection before the server handled the read's last request.
    void checkNotSuperseded() {
        if (failed_ || !request_.ownerTime) return;
        // Once the server answered a request made after the last one, every notice it sent
        // before has come: a property read after the last answer already proves that. Else
        // one question to the server does.
        if (!answeredThrough_ || std::int32_t(*answeredThrough_ - lastRequest_) <= 0)
            own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        takeEvents([](const Event&) { return false; });
        if (newerOwner_ && std::int32_t(newerOwner_->sequence - lastRequest_) < 0)
            fail(Pasteboard::superseded, supersededText);
    }

private:
    // Asks the owner for the target: true when it answered with a value in the read's
    // property; false when it refused or the read failed (see failed()).
    bool ask(xcb_atom_t target, const std::string& name) {
        if (failed_) return false;
        if (ownerGone_) {
            fail(Pasteboard::superseded, ownerGoneText);
            return false;
        }
        if (newerOwner_) {
            fail(Pasteboard::superseded, supersededText);
            return false;
        }
        const std::uint32_t request =
            xcb_convert_selection(c_, window_, reader_.clipboard_, target, reader_.property_,
                                  request_.ownerTime.value_or(XCB_CURRENT_TIME))
                .sequence;
        lastRequest_ = request;
        due_ = Due::notice;
        xcb_flush(c_);
        const auto answer =
            waitFor([&](const Event& event) { return event.isSelection && event.target == target; },
                    [&] {
                        // The server gave this request to the newer owner: its answer isn't ours.
                        return newerOwner_ && std::int32_t(newerOwner_->sequence - request) < 0;
                    });
        if (!answer) {
            fail(Pasteboard::timedOut,
                 "The clipboard's owner didn't answer for '" + name + "' in time");
            return false;
        }
        due_.reset();
        return answer->property != XCB_NONE;
    }

    struct Event {
        bool isSelection;
        xcb_atom_t target;   // SelectionNotify
        xcb_atom_t property; // both
        std::uint8_t state;  // PropertyNotify
    };
    struct NewerOwner {
        // The last request of this connection the server had handled when the owner came.
        std::uint32_t sequence;
        SteadyClock::time_point seen;
    };

    // Handles the events that came; answers the first one `wanted` takes.
    std::optional<Event> takeEvents(const std::function<bool(const Event&)>& wanted) {
        while (xcb_generic_event_t* received = xcb_poll_for_event(c_)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(received, &std::free);
            const std::uint8_t kind = event->response_type & 0x7F;
            Event taken{};
            if (kind == reader_.xfixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto& notice =
                    reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(*event);
                if (notice.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
                    noteOwner(notice.selection_timestamp, event->full_sequence);
                    reader_.newestOwnerTime_ =
                        std::max(reader_.newestOwnerTime_.value_or(0), notice.selection_timestamp);
                    reader_.currentOwner_ = notice.owner;
                    if (notice.owner != owner_) ownerReplaced_ = true;
                } else {
                    // The owner's window or client went, and the selection with it.
                    reader_.currentOwner_ = XCB_NONE;
                    if (watching_ && !ownerReplaced_) ownerGone_ = true;
                }
                continue;
            }
            if (kind == XCB_DESTROY_NOTIFY) {
                const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(*event);
                // Only once the watch began: an earlier window of the same number is another.
                if (watching_ && destroyed.window == owner_ &&
                    std::int32_t(event->full_sequence - watchRequest_) >= 0)
                    ownerGone_ = true;
                continue;
            }
            if (event->response_type == 0) {
                const auto& error = reinterpret_cast<const xcb_generic_error_t&>(*event);
                // The owner's window was gone before the watch began.
                if (watching_ && error.error_code == XCB_WINDOW &&
                    error.full_sequence == watchRequest_)
                    ownerGone_ = true;
                continue;
            }
            if (kind == XCB_SELECTION_NOTIFY) {
                const auto& answer = reinterpret_cast<const xcb_selection_notify_event_t&>(*event);
                if (answer.requestor != window_) {
                    reader_.answeredInto(answer.requestor, true);
                    continue;
                }
                taken = {true, answer.target, answer.property, 0};
            } else if (kind == XCB_PROPERTY_NOTIFY) {
                const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
                if (change.window != window_) {
                    if (change.state == XCB_PROPERTY_NEW_VALUE)
                        reader_.answeredInto(change.window, false);
                    continue;
                }
                taken = {false, XCB_NONE, change.atom, change.state};
            } else {
                continue;
            }
            // Whatever came before the awaited answer belongs to an earlier exchange.
            if (wanted(taken)) return taken;
        }
        return std::nullopt;
    }

    void noteOwner(xcb_timestamp_t time, std::uint32_t sequence) {
        if (!request_.ownerTime || newerOwner_) return;
        // Contents whose owner's time is unknown were there before the reader came: every
        // owner it hears of is newer.
        if (*request_.ownerTime == XCB_CURRENT_TIME || time > *request_.ownerTime)
            newerOwner_ = NewerOwner{sequence, SteadyClock::now()};
    }

    // Waits for the event `wanted` takes until the read's deadline; nothing when the
    // deadline passed, `lost` holds, or the reader must stop (those two fail the read).
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& wanted,
                                 const std::function<bool()>& lost) {
        while (true) {
            if (auto event = takeEvents(wanted)) return event;
            if (ownerGone_) {
                fail(Pasteboard::superseded, ownerGoneText);
                return std::nullopt;
            }
            // A newer change's read waits: this one's contents are of no use any more.
            if (lost() || (newerOwner_ && reader_.jobsWaiting())) {
                fail(Pasteboard::superseded, supersededText);
                return std::nullopt;
            }
            if (xcb_connection_has_error(c_)) {
                fail(Pasteboard::unavailable, "The connection to the X display broke");
                return std::nullopt;
            }
            auto until = deadline_;
            if (newerOwner_)
                until = std::min(until, newerOwner_->seen + seconds(patienceAfterNewerOwner));
            const auto left = until - SteadyClock::now();
            if (left <= SteadyClock::duration::zero()) return std::nullopt;
            pollfd fds[] = {{xcb_get_file_descriptor(c_), POLLIN, 0},
                            {reader_.wakeRead_, POLLIN, 0}};
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            ::poll(fds, 2, int(std::min<long long>(ms, std::numeric_limits<int>::max())));
            if (fds[1].revents) {
                // A new read came, or the reader must stop.
                char drained[64];
                while (::read(reader_.wakeRead_, drained, sizeof drained) > 0) {
                }
                if (reader_.stopping()) {
                    fail(Pasteboard::unavailable, "The clipboard reader stopped");
                    return std::nullopt;
                }
            }
        }
    }

    // The value of the read's property, read in one request, in the reply that holds it.
    struct Property {
        ReplyPtr<xcb_get_property_reply_t> reply;
        const std::uint8_t* value;
        std::size_t length;
        xcb_atom_t type;

        // The value, in the reply's own buffer.
        Data data() && {
            const auto* bytes = value;
            std::shared_ptr<const void> owner(
                reply.release(), [](const void* held) { std::free(const_cast<void*>(held)); });
            return Data::adopt(bytes, length, std::move(owner));
        }
    };

    // Reads and deletes the read's property; nothing when the read failed.
    std::optional<Property> readProperty(const std::string& name) {
        // One request for all of it: a budget in 32-bit units, plus one to see an excess.
        const std::uint32_t units = std::uint32_t(std::min<std::uint64_t>(
            budget_ / 4 + 1, std::numeric_limits<std::uint32_t>::max() / 4));
        const auto cookie = xcb_get_property(c_, 1, window_, reader_.property_,
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, units);
        auto reply = own(xcb_get_property_reply(c_, cookie, nullptr));
        answered(cookie.sequence);
        if (!reply) {
            fail(Pasteboard::malformed, "Can't read the clipboard's answer for '" + name + "'");
            return std::nullopt;
        }
        const int length = xcb_get_property_value_length(reply.get());
        if (reply->bytes_after > 0 || std::uint64_t(length) > budget_) {
            failTooLarge();
            return std::nullopt;
        }
        const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        budget_ -= std::uint64_t(length);
        format_ = reply->format;
        const xcb_atom_t type = reply->type;
        return Property{std::move(reply), value, std::size_t(length), type};
    }

    // A reply to the request came: every event the server sent before it has come too.
    void answered(std::uint32_t sequence) {
        if (!answeredThrough_ || std::int32_t(sequence - *answeredThrough_) > 0)
            answeredThrough_ = sequence;
    }

    void failTooLarge() {
        fail(Pasteboard::tooLarge,
             "The clipboard holds more than " + std::to_string(request_.byteLimit) + " bytes");
    }

    std::optional<Data> readIncrements(const Property& announcement, const std::string& name) {
        // Reading the announcement deleted it: the owner's sign to send the first increment.
        due_ = Due::increment;
        // The announcement is the size (a lower bound, says the protocol), which some owners
        // (xclip) leave out.
        if (format_ != 32 || announcement.length > 4) {
            fail(Pasteboard::malformed,
                 "The clipboard's owner started a broken transfer of '" + name + "'");
            return std::nullopt;
        }
        std::uint32_t announced = 0;
        if (announcement.length == 4) std::memcpy(&announced, announcement.value, 4);
        if (announced > budget_) {
            failTooLarge();
            return std::nullopt;
        }
        deadline_ += seconds(announced / announcedBytesPerSecond);
        GrowingMapping bytes(announced);
        std::optional<xcb_atom_t> type;
        while (true) {
            // Newer contents make this transfer of no use to anyone.
            const auto piece = waitFor(
                [&](const Event& event) {
                    return !event.isSelection && event.property == reader_.property_ &&
                           event.state == XCB_PROPERTY_NEW_VALUE;
                },
                [&] { return newerOwner_.has_value(); });
            if (!piece) {
                fail(Pasteboard::timedOut,
                     "The clipboard's owner stopped sending '" + name + "' in time");
                return std::nullopt;
            }
            due_.reset();
            const auto length = readIncrement(bytes, type, announced, name);
            if (!length) return std::nullopt;
            if (*length == 0) break;
        }
        return std::move(bytes).data();
    }

    // Appends one increment to `bytes`, read in pieces so that no more than a piece is ever
    // held beside them, and deletes it (the owner's sign to send the next); answers its
    // length, nothing when the read failed. `type` is the transfer's, set by its first
    // increment.
    std::optional<std::size_t> readIncrement(GrowingMapping& bytes, std::optional<xcb_atom_t>& type,
                                             std::uint32_t announced, const std::string& name) {
        std::size_t length = 0;
        for (std::uint32_t offset = 0;;) {
            const auto cookie =
                xcb_get_property(c_, 0, window_, reader_.property_, XCB_GET_PROPERTY_TYPE_ANY,
                                 offset, incrementPieceBytes / 4);
            auto reply = own(xcb_get_property_reply(c_, cookie, nullptr));
            answered(cookie.sequence);
            if (!reply) {
                fail(Pasteboard::malformed, "Can't read the clipboard's answer for '" + name + "'");
                return std::nullopt;
            }
            const int size = xcb_get_property_value_length(reply.get());
            if (offset == 0 && size == 0 && reply->bytes_after == 0) break;
            if (reply->type == reader_.incr_ || (type && reply->type != *type)) {
                fail(Pasteboard::malformed,
                     "The clipboard's owner broke the transfer of '" + name + "'");
                return std::nullopt;
            }
            type = reply->type;
            if (std::uint64_t(size) > budget_) {
                failTooLarge();
                return std::nullopt;
            }
            // An owner that sends more than it announced is cut off there: what it sends
            // may not be what it announced at all.
            if (announced > 0 && bytes.size() + std::size_t(size) > announced) {
                fail(Pasteboard::malformed, "The clipboard's owner sent more of '" + name +
                                                "' than the " + std::to_string(announced) +
                                                " bytes it announced");
                return std::nullopt;
            }
            if (!bytes.append(xcb_get_property_value(reply.get()), std::size_t(size))) {
                fail(Pasteboard::tooLarge, "No memory for the " + std::to_string(bytes.size()) +
                                               " bytes and more of '" + name + "'");
                return std::nullopt;
            }
            budget_ -= std::uint64_t(size);
            length += std::size_t(size);
            if (reply->bytes_after == 0 || size == 0) break;
            offset += std::uint32_t(size) / 4;
        }
        xcb_delete_property(c_, window_, reader_.property_);
        xcb_flush(c_);
        // The owner sends the next increment, or ends with an empty one.
        if (length > 0) due_ = Due::increment;
        return length;
    }

    X11ClipboardReader& reader_;
    xcb_connection_t* c_;
    const Request& request_;
    Pasteboard::Reading& reading_;
    xcb_window_t window_;
    std::uint64_t budget_;
    SteadyClock::time_point deadline_;
    std::optional<NewerOwner> newerOwner_;
    // The owner's window this read watches (None: nobody owned the selection).
    xcb_window_t owner_ = XCB_NONE;
    bool watching_ = false;
    std::uint32_t watchRequest_ = 0;
    // Another window took the selection meanwhile; the owner's window went.
    bool ownerReplaced_ = false;
    bool ownerGone_ = false;
    std::uint32_t lastRequest_ = 0;
    // The latest request whose reply came, if any.
    std::optional<std::uint32_t> answeredThrough_;
    std::uint8_t format_ = 0;
    bool failed_ = false;
    // The owner's answer due into the window, if one is.
    enum class Due { notice, increment };
    std::optional<Due> due_;
};

std::unique_ptr<X11ClipboardReader> X11ClipboardReader::open(const std::string& display) {
    const auto connected = connectToDisplay(display);
    if (!connected) return nullptr;
    xcb_connection_t* connection = connected->connection;
    const auto eventBase = xfixesEventBase(connection);
    int wake[2];
    if (!eventBase || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11ClipboardReader>(
        new X11ClipboardReader(connection, connected->root, *eventBase, wake[0], wake[1]));
}

X11ClipboardReader::X11ClipboardReader(xcb_connection_t* connection, xcb_window_t root,
                                       std::uint8_t xfixesEventBase, int wakeRead, int wakeWrite)
    : connection_(connection), root_(root), xfixesEventBase_(xfixesEventBase), wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    property_ = atom("TOVRELLE_SELECTION");
    concealedTarget_ = atom(clipboardTargetsForType(kUTTypeConcealed).front());
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    if (owner) currentOwner_ = owner->owner;
    // Owner changes, each with the last request of this connection the server had handled:
    // how a read knows whether newer contents overtook it.
    xcb_xfixes_select_selection_input(connection_, root_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection_);
    thread_ = std::thread([this] { run(); });
}

X11ClipboardReader::~X11ClipboardReader() {
    {
        std::lock_guard lock(jobsMutex_);
        stopping_ = true;
    }
    jobCame_.notify_all();
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(wakeWrite_, &wake, 1);
    thread_.join();
    for (auto& job : jobs_) {
        Pasteboard::Reading reading;
        ErrorInfo::set(&reading.error, Pasteboard::errorDomain, Pasteboard::unavailable,
                       "The clipboard reader stopped");
        job.done(std::move(reading));
    }
    ::close(wakeRead_);
    ::close(wakeWrite_);
    xcb_disconnect(connection_);
}

void X11ClipboardReader::read(Request request, Done done) {
    bool reading;
    {
        std::lock_guard lock(jobsMutex_);
        jobs_.push_back({std::move(request), std::move(done)});
        reading = reading_;
    }
    jobCame_.notify_all();
    // A read that waits for an owner whose contents were replaced gives way at once. An idle
    // reader takes the job from the wait for jobs alone: a wake-up through the pipe would
    // only cost its next read a pass of its wait.
    if (!reading) return;
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(wakeWrite_, &wake, 1);
}

void X11ClipboardReader::keepWindow(xcb_window_t window, bool awaitsNotice) {
    keptWindows_.push_back({window, awaitsNotice, SteadyClock::now() + seconds(keptWindowGrace)});
}

void X11ClipboardReader::answeredInto(xcb_window_t window, bool notice) {
    const auto kept = std::find_if(keptWindows_.begin(), keptWindows_.end(),
                                   [&](const KeptWindow& kept) { return kept.window == window; });
    // The owner writes its answer's property before it sends the notice of it.
    if (kept == keptWindows_.end() || kept->awaitsNotice != notice) return;
    xcb_destroy_window(connection_, window);
    keptWindows_.erase(kept);
}

void X11ClipboardReader::dropExpiredWindows() {
    const auto now = SteadyClock::now();
    std::erase_if(keptWindows_, [&](const KeptWindow& kept) {
        if (kept.until > now) return false;
        xcb_destroy_window(connection_, kept.window);
        return true;
    });
}

bool X11ClipboardReader::jobsWaiting() {
    std::lock_guard lock(jobsMutex_);
    return !jobs_.empty();
}

bool X11ClipboardReader::stopping() {
    std::lock_guard lock(jobsMutex_);
    return stopping_;
}

void X11ClipboardReader::run() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(jobsMutex_);
            jobCame_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            reading_ = true;
        }
        Pasteboard::Reading reading = perform(job.request);
        {
            std::lock_guard lock(jobsMutex_);
            reading_ = false;
        }
        job.done(std::move(reading));
    }
}

Pasteboard::Reading X11ClipboardReader::perform(const Request& request) {
    Pasteboard::Reading reading;
    Read read(*this, request, reading);
    read.begin();
    std::optional<std::vector<xcb_atom_t>> list;
    const std::optional<KeptTargets> kept = std::exchange(keptTargets_, std::nullopt);
    if (kept && request.scope == Pasteboard::ReadScope::items && !read.failed() &&
        request.ownerTime && kept->ownerTime == *request.ownerTime && kept->owner == request.owner)
        list = kept->atoms;
    else
        list = read.targetList();
    if (list && request.scope == Pasteboard::ReadScope::types && !read.failed() &&
        request.ownerTime && *request.ownerTime != XCB_CURRENT_TIME)
        keptTargets_ = KeptTargets{*request.ownerTime, request.owner, *list};
    const auto targets = list ? chooseTargets(*list, read) : std::vector<Target>();
    const bool concealed = std::any_of(targets.begin(), targets.end(), [](const Target& target) {
        return target.type == kUTTypeConcealed;
    });
    if (concealed) {
        if (request.scope == Pasteboard::ReadScope::types) {
            reading.types = {std::string(kUTTypeConcealed)};
        } else {
            reading.items.emplace_back().setDataForType(Data(), std::string(kUTTypeConcealed));
        }
    } else if (request.scope == Pasteboard::ReadScope::types) {
        for (const auto& target : targets) {
            if (target.type != kUTTypeFileURL) {
                reading.types.push_back(target.type);
                continue;
            }
            // A URI list says in its data whether it holds files; it is short.
            for (const auto& item : itemsOf({target}, read))
                for (auto& type : item.types())
                    if (std::find(reading.types.begin(), reading.types.end(), type) ==
                        reading.types.end())
                        reading.types.push_back(std::move(type));
        }
    } else {
        reading.items = itemsOf(targets, read);
    }
    read.checkNotSuperseded();
    if (reading.error.code == Pasteboard::superseded) {
        reading.types.clear();
        reading.items.clear();
    }
    return reading;
}

std::vector<X11ClipboardReader::Target>
X11ClipboardReader::chooseTargets(const std::vector<xcb_atom_t>& list, Read& read) {
    if (std::find(list.begin(), list.end(), concealedTarget_) != list.end())
        return {{concealedTarget_, "", std::string(kUTTypeConcealed)}};
    learnNames(list, read);
    if (read.failed()) return {};
    std::vector<Target> offered;
    std::set<std::string> types;
    std::optional<xcb_atom_t> latin1;
    for (const xcb_atom_t target : list) {
        const auto known = namesByAtom_.find(target);
        std::string name = known == namesByAtom_.end() ? std::string() : known->second;
        if (name == "STRING") latin1 = target;
        if (name.empty() || protocolTargets.contains(name) || unreadTargets.contains(name))
            continue;
        std::string type = typeForClipboardTarget(name);
        // The first target of a type carries it; the others are the same data again.
        if (types.insert(type).second)
            offered.push_back({target, std::move(name), std::move(type)});
    }
    const auto offers = [&](std::string_view type) { return types.contains(std::string(type)); };
    const auto firstOf = [&](std::initializer_list<std::string_view> preferred) {
        for (const auto type : preferred)
            if (offers(type)) return std::string(type);
        return std::string();
    };
    // Text: plain UTF-8 text, and both rich forms, RTF and HTML: they are not the same text
    // twice (an application may get one of them wrong, and a receiver may take only one).
    // Other plain-text charsets are the same words again.
    const std::string plain = firstOf({kUTTypeUTF8PlainText, kUTTypePlainText});
    // An image: PNG, else a lossless encoding, else the first one offered.
    std::string image = firstOf({kUTTypePNG, kUTTypeTIFF, kUTTypeBMP, kUTTypeWebP, kUTTypeGIF});
    if (image.empty())
        for (const auto& target : offered)
            if (isImage(target.name, target.type)) {
                image = target.type;
                break;
            }
    std::vector<Target> chosen;
    for (auto& target : offered) {
        const bool rich = target.type == kUTTypeHTML || target.type == kUTTypeRTF;
        if (!rich && typeConformsTo(target.type, kUTTypePlainText) && target.type != plain)
            continue;
        if (isImage(target.name, target.type) && target.type != image) continue;
        chosen.push_back(std::move(target));
    }
    // Files come as a URI list; a file manager that offers only its list of copied files names
    // them there.
    if (!offers(kUTTypeFileURL))
        for (auto& target : chosen)
            if (target.name == copiedFilesTarget) {
                target.type = std::string(kUTTypeFileURL);
                break;
            }
    // Old programs offer text only as Latin-1.
    if (latin1 && plain.empty())
        chosen.push_back({*latin1, "STRING", std::string(kUTTypeUTF8PlainText)});
    return chosen;
}

std::vector<PasteboardItem> X11ClipboardReader::itemsOf(const std::vector<Target>& targets,
                                                        Read& read) {
    std::vector<PasteboardItem> items(1);
    for (const auto& target : targets) {
        std::optional<Data> data = read.convert(target.atom, target.name);
        if (read.failed()) break;
        if (!data) continue;
        if (target.name == "STRING") data = Data::fromString(latin1ToUTF8(data->view()));
        if (target.type == kUTTypeFileURL) {
            // One item per URI, the first one sharing the item of the other types.
            std::size_t count = 0;
            const auto listed = target.name == copiedFilesTarget
                                    ? urisOfCopiedFiles(data->view(), read.itemLimit(), count)
                                    : urisOfList(data->view(), read.itemLimit(), count);
            // Not a list of copied files after all: kept as its owner gave it.
            if (!listed) {
                items.front().setDataForType(std::move(*data), typeForClipboardTarget(target.name));
                continue;
            }
            const auto& uris = *listed;
            if (count > uris.size())
                systemLogFormat("The clipboard offered %zu files; only the first %zu are read",
                                count, uris.size());
            std::size_t index = 0;
            for (const auto& uri : uris) {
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

xcb_atom_t X11ClipboardReader::atom(const std::string& name) {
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

void X11ClipboardReader::learnNames(const std::vector<xcb_atom_t>& atoms, Read& read) {
    std::set<xcb_atom_t> unknown;
    for (const xcb_atom_t atom : atoms)
        if (atom != XCB_ATOM_NONE && !namesByAtom_.contains(atom)) unknown.insert(atom);
    if (unknown.empty()) return;
    if (namesByAtom_.size() + unknown.size() > keptAtomNames) {
        namesByAtom_.clear();
        atomsByName_.clear();
        unknown = std::set<xcb_atom_t>(atoms.begin(), atoms.end());
        unknown.erase(XCB_ATOM_NONE);
    }
    // All asked before the first answer is awaited: one round trip however many there are.
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    asked.reserve(unknown.size());
    for (const xcb_atom_t atom : unknown)
        asked.emplace_back(atom, xcb_get_atom_name(connection_, atom));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (read.pastDeadline()) {
            for (std::size_t j = i; j < asked.size(); ++j)
                xcb_discard_reply(connection_, asked[j].second.sequence);
            read.fail(Pasteboard::timedOut,
                      "The names of the clipboard's types didn't come in time");
            return;
        }
        xcb_generic_error_t* error = nullptr;
        auto reply = own(xcb_get_atom_name_reply(connection_, asked[i].second, &error));
        std::free(error);
        if (!reply) continue;
        std::string name(xcb_get_atom_name_name(reply.get()),
                         std::size_t(xcb_get_atom_name_name_length(reply.get())));
        atomsByName_[name] = asked[i].first;
        namesByAtom_[asked[i].first] = std::move(name);
    }
}

} // namespace platform
