#pragma once

#include "platform/base/ErrorInfo.h"
#include "platform/base/ObserverToken.h"
#include "platform/desktop/PasteboardItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A pasteboard: contents that applications exchange, as ordered items
// with ordered types, and a change count that tells a watcher something new is there.
//
// The general pasteboard is the desktop's clipboard (X11Pasteboard: the CLIPBOARD
// selection); pasteboards made with a unique name are private ones in memory
// (InMemoryPasteboard), used to copy a clipping through the reading and writing code.
//
//     auto pasteboard = platform::Pasteboard::general();
//     std::int64_t seen = pasteboard->changeCount();
//     ...
//     if (pasteboard->changeCount() != seen)
//         for (const auto& item : pasteboard->pasteboardItems(&error)) ...
//
//     pasteboard->clearContents();            // this program owns the contents now
//     pasteboard->writeObjects({item}, &error);
//
// The change count:
//   - goes up by one when this program clears the contents, at once, before
//     clearContents() returns, so the caller knows the count of its own write;
//   - goes up by one for each time another application takes the contents over (on X11:
//     each change of the selection's owner seen since the pasteboard was opened);
//   - starts anew with every pasteboard object. A desktop pasteboard starts at 1 when
//     another application's contents are already there, else at 0.
//
// Reading another application's contents waits for that application. The program's main
// thread reads with readAtChangeCount(), which never waits: the answer comes later on the main
// run loop. types(), pasteboardItems() and pasteboardItemsAtChangeCount() wait for their
// answer; they are for tools, tests and this program's own contents. Another application's
// data is outside input: a pasteboard bounds the bytes and items it takes and the time a read
// lasts, and answers what it could read with `error` filled when it gave up. Written data is
// copied: it stays readable by other applications after the caller's objects are gone, until
// another application takes the contents over.
//
// All members belong to one thread (the main thread), except changeCount(), which any
// thread may read.
//
// Contents that name the concealed type are read as one item of that type alone, without
// data: a password never leaves its owner, whatever else it offers.
class Pasteboard : public std::enable_shared_from_this<Pasteboard> {
public:
    static constexpr const char* errorDomain = "platform.Pasteboard";
    enum ErrorCode : std::int64_t {
        unavailable = 1, // no clipboard here (no display)
        notOwner = 2,    // writing without owning the contents: another application cleared them
        timedOut = 3,    // the owner did not answer in time
        tooLarge = 4,    // the owner offered more bytes than a read takes
        malformed = 5,   // the owner's answer broke the transfer protocol
        superseded = 6,  // newer contents replaced the ones asked for before they were read
    };

    // How many bytes one read takes at most, unless set otherwise.
    static constexpr std::uint64_t defaultReadSizeLimit = 256ull << 20;
    // How many items one read takes at most (a list of files is an item each).
    static constexpr std::size_t defaultReadItemLimit = 10'000;
    // How long one read may last, in seconds, unless set otherwise.
    static constexpr double defaultReadTimeLimit = 5;

    // What one asynchronous read found: the types (a read of types) or the items (a read
    // of items), and the error where it gave up.
    struct Reading {
        std::vector<std::string> types;
        std::vector<PasteboardItem> items;
        ErrorInfo error;
    };
    enum class ReadScope { types, items };

    virtual ~Pasteboard() = default;

    virtual std::string name() const = 0;
    virtual std::int64_t changeCount() const = 0;

    // The types of all items, in order, each once. Reads no data where the pasteboard can
    // avoid it.
    virtual std::vector<std::string> types(ErrorInfo* error = nullptr) = 0;
    // The items with the data of every type; empty when the pasteboard is empty.
    virtual std::vector<PasteboardItem> pasteboardItems(ErrorInfo* error = nullptr) = 0;
    // The items of the contents that change `changeCount` brought, and only those: when
    // newer contents replaced them before they could be read whole, nothing, with the error
    // `superseded` (the newer contents are a change of their own). So a reader that saw a
    // change never takes the next one's contents for it, however quickly they follow.
    virtual std::vector<PasteboardItem> pasteboardItemsAtChangeCount(std::int64_t changeCount,
                                                                     ErrorInfo* error = nullptr);
    // Reads the types or the items of the contents of change `changeCount`, as types() and
    // pasteboardItemsAtChangeCount() do, without waiting for their owner: `done` runs once,
    // later, on the main run loop (never inside this call), also when the read failed, with
    // its error (`superseded` when newer contents replaced them). A read that lasts longer
    // than readTimeLimit() (more for a large transfer, in proportion to its announced size)
    // fails with `timedOut`. A read never keeps a newer change's read waiting: one whose
    // contents were replaced, or whose owner went, while the newer read waits ends at once
    // with `superseded`. A caller that lost interest lets `done` ignore the answer.
    virtual void readAtChangeCount(std::int64_t changeCount, ReadScope scope,
                                   std::function<void(Reading)> done);

    // Empties the pasteboard and makes this program its owner; answers the new change count.
    // Where the desktop refuses ownership, the count stays and writeObjects() fails.
    virtual std::int64_t clearContents() = 0;
    // Adds the items to the contents this program owns since its last clearContents().
    // False (with `error`) when it doesn't own them any more or the desktop refused.
    virtual bool writeObjects(const std::vector<PasteboardItem>& items,
                              ErrorInfo* error = nullptr) = 0;

    // The process of the application that owns the contents now (this program's own after
    // its clearContents()); nothing when no application owns them or the desktop can't
    // say. On X11 the X server names the owner's process where the owner runs on this
    // machine (the X-Resource extension).
    virtual std::optional<std::int64_t> ownerProcessIdentifier() { return std::nullopt; }
    // The owner of the latest change's contents as the desktop tells owners apart while they
    // own (on X11 the window that took the selection; this program's own after its
    // clearContents()): the same for each take of one owner. Nothing when nobody owns them
    // or the desktop can't say.
    virtual std::optional<std::int64_t> ownerIdentifier() { return std::nullopt; }

    // How many times other applications have asked for the data of the contents this
    // program wrote since its last clearContents(): each request of a paste of them that was
    // served counts. Questions about the contents (their list of types) don't count. Nothing
    // when this program doesn't own the contents (it never wrote, or another application
    // took them over) or the pasteboard can't tell. On X11: each conversion of one of the
    // written targets. A receiver may ask more than once for one paste (a terminal that
    // looks at the text before it pastes it): a watcher that sees the count stand still a
    // while knows the receiver is done.
    virtual std::optional<std::uint64_t> ownContentsRequestCount() { return std::nullopt; }
    // Whether another application has asked for that data at all: the sign that a paste of
    // them was served (ownContentsRequestCount() above 0).
    std::optional<bool> ownContentsRequested() {
        const auto count = ownContentsRequestCount();
        if (!count) return std::nullopt;
        return *count > 0;
    }

    // Offers the contents this program wrote since its last clearContents() as the desktop's
    // primary selection too (on X11 PRIMARY: what a middle click pastes, and xterm's
    // Shift+Insert), for receivers that paste only that. They stay there until another
    // application takes the primary selection (selecting text does) or this program offers
    // newer contents there; the clipboard stays as it is, and so does its change count. A
    // request of them there counts in ownContentsRequestCount() as long as they are the
    // clipboard's contents too. False where the desktop has no primary selection or refused
    // it, or when this program doesn't own the clipboard's contents.
    virtual bool offerAsPrimarySelectionToo() { return false; }

    // How many questions other applications have asked about the contents this program wrote
    // since its last clearContents(): for their list of types, for the data of a type written
    // or of a type not written. An application that asked and took no data found none of the
    // types it takes; the count rising tells a watcher when the questions stopped. Nothing
    // when this program doesn't own the contents or the pasteboard can't tell. On X11: each
    // conversion request stamped no earlier than the claim of these contents.
    virtual std::optional<std::uint64_t> ownContentsQuestionCount() { return std::nullopt; }

    // Runs `observer` (on any thread, possibly the pasteboard's own) each time the change
    // count rises for contents of another application, so that a watcher can read them
    // before the next change replaces them. Once the token is reset, the observer isn't
    // running and won't run again. The token must not outlive the pasteboard; an observer
    // must not add or remove observers.
    ObserverToken addChangeObserver(std::function<void()> observer);
    // Whether the change observers run for every change of another application however the
    // program is doing, so that a watcher needs no polling besides (on X11 the server tells
    // each new owner).
    virtual bool announcesEveryChange() const { return false; }

    // The byte limit of one read (defaultReadSizeLimit until set).
    std::uint64_t readSizeLimit() const { return readSizeLimit_; }
    void setReadSizeLimit(std::uint64_t bytes) { readSizeLimit_ = bytes; }
    // The item limit of one read (defaultReadItemLimit until set): the items past it are
    // left out, and the read says so in the log.
    std::size_t readItemLimit() const { return readItemLimit_; }
    void setReadItemLimit(std::size_t items) { readItemLimit_ = items; }
    // The time limit of one read in seconds (defaultReadTimeLimit until set).
    double readTimeLimit() const { return readTimeLimit_; }
    void setReadTimeLimit(double seconds) { readTimeLimit_ = seconds; }

    // The desktop's clipboard: what setGeneral() chose, else an in-memory pasteboard named
    // "general" (headless programs and tests).
    static std::shared_ptr<Pasteboard> general();
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);
    // A new private pasteboard in memory; it goes when the last holder lets go.
    static std::shared_ptr<Pasteboard> withUniqueName();

protected:
    // Implementations call it after counting another application's change.
    void announceChange();
    static void setSuperseded(ErrorInfo* error);

private:
    std::atomic<std::uint64_t> readSizeLimit_ = defaultReadSizeLimit;
    std::atomic<std::size_t> readItemLimit_ = defaultReadItemLimit;
    std::atomic<double> readTimeLimit_ = defaultReadTimeLimit;
    std::mutex changeObserversMutex_;
    std::map<std::uint64_t, std::function<void()>> changeObservers_;
    std::uint64_t lastChangeObserver_ = 0;
};

} // namespace platform
