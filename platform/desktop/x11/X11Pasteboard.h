#pragma once

#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/x11/X11ClipboardReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

// The desktop's clipboard on X11: the CLIPBOARD selection, with the program's own
// connection to the display.
//
//     auto clipboard = platform::X11Pasteboard::open();   // $DISPLAY; nullptr: no display
//     if (clipboard) platform::Pasteboard::setGeneral(clipboard);
//
// Types travel as the targets of platform/text's table (clipboardTargetsForType): UTF-8
// text as "text/plain;charset=utf-8" and UTF8_STRING, and for the receivers that ask only
// those, "text/plain", the ICCCM's TEXT (answered in UTF-8) and STRING (Latin-1), file URLs as one
// "text/uri-list" (one item per URI), the concealed marker as "x-kde-passwordManagerHint" =
// "secret"; a type the table doesn't know travels under its own name. Files written without text
// are offered as text too, as file managers offer them: their paths, one a line.
//
// The change count follows the XFixes notices of a new selection owner, one per notice; a
// notice of this program's own clearContents() was counted when it was made.
//
// Reads of another application's contents run on a reader of their own
// (X11ClipboardReader: its thread, its connection, its choice of targets and its limits);
// the waiting members (types(), pasteboardItems(), pasteboardItemsAtChangeCount()) wait for
// it, readAtChangeCount() doesn't. A read of the contents of one change asks the owner with
// the time stamp at which that owner took the selection (so an owner that took it again
// since refuses), and is dropped as superseded when a newer owner took the selection before
// the server handled the read's last request. While this program owns the selection, reads
// answer from its own copy.
//
// Writing takes ownership with a server time stamp and serves TARGETS, TIMESTAMP, MULTIPLE
// and every written target from a copy of the data, in increments for large data, until
// another application takes the selection. Offered as the primary selection too, the copy
// serves PRIMARY as well, until another application takes that. Serving runs on the pasteboard's
// own thread, which reads the display's events: the program's main thread may be busy meanwhile.
class X11Pasteboard final : public Pasteboard {
public:
    static std::shared_ptr<X11Pasteboard> open(const std::string& display = {});
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::string name() const override { return "general"; }
    std::int64_t changeCount() const override { return changeCount_.load(); }
    std::vector<std::string> types(ErrorInfo* error = nullptr) override;
    std::vector<PasteboardItem> pasteboardItems(ErrorInfo* error = nullptr) override;
    std::vector<PasteboardItem> pasteboardItemsAtChangeCount(std::int64_t changeCount,
                                                             ErrorInfo* error = nullptr) override;
    void readAtChangeCount(std::int64_t changeCount, ReadScope scope,
                           std::function<void(Reading)> done) override;
    // Claims the selection stamped with the time of the user's action when one is known
    // (setActionTimes()) and newer than the selection's last change, else with the server's
    // time, which costs an exchange with the server more.
    std::int64_t clearContents() override;
    bool writeObjects(const std::vector<PasteboardItem>& items,
                      ErrorInfo* error = nullptr) override;

    // Which process the selection's owner runs in, as the X server names it (X-Resource
    // extension). The server was asked when the latest change's notice came, for the
    // window it named; it is asked now only when no notice named one.
    std::optional<std::int64_t> ownerProcessIdentifier() override;
    std::optional<std::int64_t> ownerIdentifier() override;
    // Each request of a written target (each within MULTIPLE too) counts; TARGETS and
    // TIMESTAMP don't, as a pasting application asks them before it asks for the data.
    std::optional<std::uint64_t> ownContentsRequestCount() override;
    // Claims PRIMARY with the time of the clipboard's claim, else (when the selection
    // changed since) with the server's time, and serves it from the same copy.
    bool offerAsPrimarySelectionToo() override;
    // Every request for the current contents counts, served or not (TARGETS, TIMESTAMP,
    // MULTIPLE once, a target not written); one stamped before their claim doesn't.
    std::optional<std::uint64_t> ownContentsQuestionCount() override;
    bool announcesEveryChange() const override { return true; }

    // Where the server's time of the user's latest action comes from (0: none), e.g. the
    // hot keys' connection: X11Connection::lastKeyEventTime. Set before the first write.
    void setActionTimes(std::function<std::uint32_t()> latestActionTime) {
        latestActionTime_ = std::move(latestActionTime);
    }

private:
    struct Offer;
    struct Transfer;
    struct Notice;
    struct Change;

    X11Pasteboard(xcb_connection_t* connection, std::uint32_t root, std::uint8_t xfixesEventBase,
                  std::unique_ptr<X11ClipboardReader> reader);

    // Event thread.
    void pump();
    void handle(const xcb_generic_event_t& event);
    void serve(const xcb_selection_request_event_t& request);
    bool convert(const Offer& offer, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property,
                 bool nested);
    void sendChunk(Transfer& transfer);
    // Counts a request about the contents of that claim.
    void noteQuestion(std::uint64_t claim);
    std::shared_ptr<const Offer> currentOffer() const;
    // What a request of `selection` at `time` is answered from: nothing when it isn't ours
    // then.
    std::shared_ptr<const Offer> offerFor(xcb_atom_t selection, xcb_timestamp_t time) const;

    // Main thread.
    static std::vector<std::string> ownTypes(const Offer& offer);
    X11ClipboardReader::Request request(ReadScope scope,
                                        std::optional<std::int64_t> changeCount) const;
    Reading readAndWait(const X11ClipboardReader::Request& request);
    std::optional<Notice> waitForNotice(const std::function<bool(const Notice&)>& wanted,
                                        std::chrono::steady_clock::time_point deadline);
    std::optional<xcb_timestamp_t> serverTime();
    // The time to claim the selection with without asking the server, if any.
    std::optional<xcb_timestamp_t> actionTime() const;
    // Makes this program the selection's owner as of `time`; false when the server kept
    // another owner.
    bool claim(xcb_timestamp_t time);
    std::optional<Change> changeNumbered(std::int64_t count) const;
    // Both threads: the process of the window's client, asked of the server.
    std::optional<std::int64_t> processOfWindow(xcb_window_t window);
    xcb_atom_t atom(const std::string& name);

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    std::uint8_t xfixesEventBase_;
    std::size_t chunkSize_;
    std::atomic<std::int64_t> changeCount_ = 0;
    std::atomic<bool> stopping_ = false;

    // Atoms every conversion needs.
    xcb_atom_t clipboard_, targets_, multiple_, timestamp_, incr_, atomPair_, stampProperty_;
    xcb_atom_t utf8String_, text_, textPlain_;

    // The contents this program serves; null while another application owns the selection.
    // Under the same lock, those it serves as PRIMARY (offerAsPrimarySelectionToo()), and
    // the time of that claim.
    mutable std::mutex offerMutex_;
    std::shared_ptr<const Offer> offer_;
    std::shared_ptr<const Offer> primaryOffer_;
    xcb_timestamp_t primaryTime_ = 0;
    // The time stamps of this program's claims of the selection whose XFixes notice hasn't
    // come yet: those notices were counted when the claims were made.
    std::mutex claimsMutex_;
    std::deque<xcb_timestamp_t> claims_;
    // Main thread only: the newest claim, and the number of claims made.
    xcb_timestamp_t claimTime_ = 0;
    std::uint64_t claimCount_ = 0;
    std::function<std::uint32_t()> latestActionTime_;
    // The claim other clients asked about last, and how many requests they made of it.
    std::mutex questionsMutex_;
    std::uint64_t questionedClaim_ = 0;
    std::uint64_t questions_ = 0;
    // The claim (counted as in claimCount_) whose data another client asked for last, and
    // how many times it was asked for.
    std::mutex requestsMutex_;
    std::uint64_t requestedClaim_ = 0;
    std::uint64_t requests_ = 0;

    // The latest changes counted from notices, oldest first.
    mutable std::mutex changesMutex_;
    std::deque<Change> changes_;

    // Answers addressed to the main thread (the server's time), in the order they came.
    std::mutex noticesMutex_;
    std::condition_variable noticeCame_;
    std::deque<Notice> notices_;

    // Event thread only: increments of large data being served.
    std::vector<Transfer> transfers_;
    // Main thread only.
    std::map<std::string, xcb_atom_t> atomsByName_;

    std::unique_ptr<X11ClipboardReader> reader_;
    std::thread pump_;
};

} // namespace platform
