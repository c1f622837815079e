#pragma once

#include "platform/desktop/Pasteboard.h"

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

// Reads another application's CLIPBOARD contents on a thread and X connection of its own,
// one read after the other, so that no owner, however slow, makes its caller wait.
//
//     auto reader = X11ClipboardReader::open(display);
//     reader->read(request, [](Pasteboard::Reading reading) { ... });   // on the reader's thread
//
// Each read has a window of its own, made for it and never used by another read: an owner
// that goes on sending to an abandoned read writes into a window no later read looks at. A
// read that ends while an answer is due (to its request, or the next increment of a
// transfer) keeps its window until that answer came, or for keptWindowGrace at most: an
// Xlib owner (xclip, and the toolkits on Xlib) dies of an answer into a window that is gone,
// and the clipboard's contents with it. A read ends at its deadline (the request's time limit,
// longer by a second for each 10 MB an incremental transfer announces), at the byte and item
// limits, at a broken transfer, and when newer contents replaced the ones it reads, with what it
// had and the error. A read whose owner is gone (its window destroyed, its client closed) ends at
// once; so does one whose contents were replaced while another read waits: a newer change
// never waits behind an older one's owner.
//
// The owner's list of targets is taken only as a list of atoms, of at most maxTargets, whose
// names are asked in one batch within the read's deadline and kept for later reads.
//
// Which targets are read (one representation of each kind, and both rich texts):
//   - Text: plain UTF-8 text (else the Latin-1 STRING of old programs), and RTF and HTML
//     both when both are offered: they are two renderings of the text, not one (an
//     application may get one wrong; a receiver may take only one), and each is pasted back.
//     Other text forms of the same words (text/plain in other charsets, toolkit-private
//     text) are left.
//   - An image: image/png, else the first lossless encoding offered (TIFF, BMP, WebP, GIF),
//     else any one image the owner offers. Toolkits encode every format on request, so
//     each further one costs the owner an encoding and the store a copy of the same picture;
//     PIXMAP, BITMAP and the like name server resources, not data, and are never read.
//   - A file list: every URI an item (up to the item limit).
//   - Every other type of its own (an application's private data).
// Contents whose targets name the concealed marker (x-kde-passwordManagerHint) are one item
// of the concealed type: neither the marker nor anything else of them is read.
class X11ClipboardReader {
public:
    // The targets of one owner read at most; the rest of a longer list is left out.
    static constexpr std::size_t maxTargets = 500;
    // Seconds a window stays after its read ended, for an answer that was due.
    static constexpr double keptWindowGrace = 30;

    struct Request {
        Pasteboard::ReadScope scope = Pasteboard::ReadScope::items;
        // When the owner took the selection, for the reads of one change; the contents of
        // newer owners supersede the read. CurrentTime reads whatever is there.
        std::optional<xcb_timestamp_t> ownerTime;
        // The window that took the selection then, when known (None: nobody owned it).
        std::optional<xcb_window_t> owner;
        std::uint64_t byteLimit = Pasteboard::defaultReadSizeLimit;
        std::size_t itemLimit = Pasteboard::defaultReadItemLimit;
        double timeLimit = Pasteboard::defaultReadTimeLimit;
    };
    using Done = std::function<void(Pasteboard::Reading)>;

    // Nothing when the display can't be reached.
    static std::unique_ptr<X11ClipboardReader> open(const std::string& display);
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader&) = delete;
    X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

    // Queues a read; `done` runs on the reader's thread when it ends (or with an
    // `unavailable` error when the reader goes first).
    void read(Request request, Done done);

private:
    class Read;
    struct Target;
    struct Job {
        Request request;
        Done done;
    };

    X11ClipboardReader(xcb_connection_t* connection, xcb_window_t root,
                       std::uint8_t xfixesEventBase, int wakeRead, int wakeWrite);

    void run();
    Pasteboard::Reading perform(const Request& request);
    std::vector<Target> chooseTargets(const std::vector<xcb_atom_t>& list, Read& read);
    bool jobsWaiting();
    bool stopping();
    std::vector<PasteboardItem> itemsOf(const std::vector<Target>& targets, Read& read);
    xcb_atom_t atom(const std::string& name);
    // Asks the names of the atoms not known yet in one batch, within the read's deadline.
    void learnNames(const std::vector<xcb_atom_t>& atoms, Read& read);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::uint8_t xfixesEventBase_;
    // A pipe that wakes the reader's thread from a wait for the display when it must stop.
    int wakeRead_, wakeWrite_;
    xcb_atom_t clipboard_, targets_, incr_, property_, concealedTarget_;

    std::mutex jobsMutex_;
    std::condition_variable jobCame_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    // A job is being performed (a new one wakes it through the pipe).
    bool reading_ = false;

    // Reader's thread only.
    std::map<std::string, xcb_atom_t> atomsByName_;
    std::map<xcb_atom_t, std::string> namesByAtom_;
    // The newest owner's time and window the server told of (window None once it went).
    std::optional<xcb_timestamp_t> newestOwnerTime_;
    xcb_window_t currentOwner_ = XCB_NONE;
    // The list of types a read of types got from the owner of one change: the read of that
    // change's items that follows takes it rather than ask the owner again (once; a later
    // read asks anew, as the contents may have grown).
    struct KeptTargets {
        xcb_timestamp_t ownerTime;
        std::optional<xcb_window_t> owner;
        std::vector<xcb_atom_t> atoms;
    };
    std::optional<KeptTargets> keptTargets_;
    // The windows of reads that ended with an answer due, until it came or `until` passed.
    struct KeptWindow {
        xcb_window_t window;
        // The answer due: the owner's notice of its answer, else the next increment.
        bool awaitsNotice;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<KeptWindow> keptWindows_;
    void keepWindow(xcb_window_t window, bool awaitsNotice);
    // An answer came into a window of no running read: a kept window it was due to goes.
    void answeredInto(xcb_window_t window, bool notice);
    void dropExpiredWindows();

    std::thread thread_;
};

} // namespace platform
