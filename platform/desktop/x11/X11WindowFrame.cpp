/*
 * Reads from the X server where a Qt top-level window and its frame lie, tracks when the window
 * manager has finished withdrawing a hidden window, and restacks a window under another one, all
 * over Qt's own xcb connection. framedOnServer() reads a viewable window's map state, geometry,
 * root-relative position and _NET_FRAME_EXTENTS in pipelined pairs; x11FramePosition() and
 * x11FrameMargins() are derived from it. Two native event filters are each created once, see Qt's
 * events before Qt handles them, and are deleted when the application object is destroyed.
 * FrameExtentsWatch reports frame changes and exposures to a callback. Withdrawals holds back a
 * show that was requested while a hide was still unfinished, until that hide is seen through or a
 * deadline passes.
 */
#include "platform/desktop/x11/X11WindowFrame.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Timer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

// xcb replies are allocated with malloc and belong to the caller, so they are released with free.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// Null when there is no QGuiApplication or Qt doesn't run on X11; every caller checks for that.
xcb_connection_t* connectionOfQt() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const auto atom = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_atom_t frameExtentsAtom(xcb_connection_t* connection) {
    return atomNamed(connection, "_NET_FRAME_EXTENTS");
}

// A shown window's place on the root window and its frame extents (left, right, top,
// bottom), as the X server has them.
struct Framed {
    QPoint place;
    std::array<int, 4> sides;
};

// The property's value as 32-bit items (atoms, windows); empty without it.
std::vector<std::uint32_t> itemsOf(xcb_get_property_reply_t* reply) {
    // Only 32-bit values are read. The length is in bytes, so 12 bytes give 3 items.
    if (!reply || reply->format != 32) return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return std::vector<std::uint32_t>(items, items + xcb_get_property_value_length(reply) /
                                                         int(sizeof(std::uint32_t)));
}

std::optional<Framed> framedOnServer(const QWidget& window) {
    xcb_connection_t* connection = connectionOfQt();
    // winId() would create a native window, so windows that don't have one yet are refused before
    // it is called.
    if (!connection || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t atom = frameExtentsAtom(connection);
    // Both requests are sent before either reply is awaited: one round trip answers both.
    const auto attributesCookie = xcb_get_window_attributes(connection, id);
    const auto geometryCookie = xcb_get_geometry(connection, id);
    const auto attributes =
        owned(xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    // Only a viewable window has a meaningful place and frame; an unmapped one gives nothing.
    if (atom == XCB_ATOM_NONE || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        !geometry)
        return {};
    // The four CARDINALs come as left, right, top, bottom. The place is the client area's origin
    // (0,0) translated to root coordinates.
    const auto extentsCookie = xcb_get_property(connection, 0, id, atom, XCB_ATOM_CARDINAL, 0, 4);
    const auto placeCookie = xcb_translate_coordinates(connection, id, geometry->root, 0, 0);
    const auto extents = owned(xcb_get_property_reply(connection, extentsCookie, nullptr));
    const auto place = owned(xcb_translate_coordinates_reply(connection, placeCookie, nullptr));
    // Fewer than 16 bytes means the extents haven't been set (yet), so there is no answer.
    if (!extents || !place || extents->format != 32 ||
        xcb_get_property_value_length(extents.get()) < 16)
        return {};
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
    return Framed{QPoint(place->dst_x, place->dst_y),
                  {int(sides[0]), int(sides[1]), int(sides[2]), int(sides[3])}};
}

// Qt's events from the X server, before Qt handles them: the frame extents told, and the
// window come onto the display (possibly in a frame told while it wasn't).
class FrameExtentsWatch : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(xcb_atom_t atom, std::function<void(QWidget&)> told)
        : atom_(atom), told_(std::move(told)) {}

    void setTold(std::function<void(QWidget&)> told) { told_ = std::move(told); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = XCB_WINDOW_NONE;
        // The high bit marks events sent with SendEvent; masking it lets those count as well.
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            if (notify->atom == atom_) window = notify->window;
            break;
        }
        case XCB_EXPOSE: {
            // The window is on the display: in the frame told before, if one was.
            const auto* expose = static_cast<const xcb_expose_event_t*>(message);
            // count 0 marks the last exposure of a series, so each series gives one callback.
            if (expose->count == 0) window = expose->window;
            break;
        }
        default:
            break;
        }
        if (window == XCB_WINDOW_NONE) return false;
        // Only top-level widgets of this application are reported; other clients' windows don't
        // map to a widget.
        QWidget* widget = QWidget::find(WId(window));
        if (!widget || !widget->isWindow()) return false;
        // After Qt has handled this event and those before it.
        QTimer::singleShot(0, widget, [this, widget = QPointer<QWidget>(widget)] {
            if (widget && told_) told_(*widget);
        });
        return false;
    }

private:
    xcb_atom_t atom_;
    std::function<void(QWidget&)> told_;
};

// The withdrawals of hidden windows the window manager hasn't finished yet, learnt from Qt's
// events in the order the X server sent them.
class Withdrawals : public QAbstractNativeEventFilter {
public:
    // A single instance, created on the first call that has a connection. A call with nullptr only
    // fetches it, so the deadline's callback never creates one. The instance is deleted and reset
    // when the application object is destroyed.
    static Withdrawals* of(xcb_connection_t* connection) {
        static Withdrawals* withdrawals = nullptr;
        if (!withdrawals && connection) {
            withdrawals = new Withdrawals(connection);
            qGuiApp->installNativeEventFilter(withdrawals);
            QObject::connect(qGuiApp, &QObject::destroyed, [] {
                delete withdrawals;
                withdrawals = nullptr;
            });
        }
        return withdrawals;
    }

    // Starts tracking the withdrawal of a window that was just hidden, replacing any earlier one
    // for the same window. When the window manager supports _NET_REQUEST_FRAME_EXTENTS, the
    // request is sent as a marker whose answer comes only after the hide is handled. Nothing is
    // tracked without a root or a running window manager, since then nobody withdraws the window.
    void hidden(QWidget& widget) {
        const auto window = static_cast<xcb_window_t>(widget.winId());
        const xcb_window_t root = rootOf(window);
        if (root == XCB_WINDOW_NONE || !windowManagerRuns()) return;
        Withdrawal& withdrawal = pending_[window];
        // The earlier deadline is stopped because its timer finishes by window id and would
        // otherwise end this new withdrawal.
        if (withdrawal.deadline) withdrawal.deadline->invalidate();
        withdrawal = Withdrawal();
        withdrawal.widget = &widget;
        withdrawal.root = root;
        withdrawal.managed = hasWindowState(window);
        // With no request to answer in order, the window's state alone tells.
        withdrawal.answered = !supportsFrameExtentsRequest(root);
        if (!withdrawal.answered) requestFrameExtents(window, root);
        // The deadline finishes the withdrawal as late when no event has settled it. It is posted
        // to Qt's thread, because pending_ is used only there.
        withdrawal.deadline =
            RunLoop::main().scheduleTimer(x11WithdrawalDeadline, false, [window](Timer&) {
                // The main loop may run on another thread (a test's): on to Qt's.
                if (!qGuiApp) return;
                QMetaObject::invokeMethod(
                    qGuiApp,
                    [window] {
                        if (Withdrawals* withdrawals = of(nullptr))
                            withdrawals->finish(window, true);
                    },
                    Qt::QueuedConnection);
            });
        // The state read above may already show the withdrawal done, e.g. no marker was needed and
        // WM_STATE is gone, so it can finish at once.
        finishIfDone(window);
    }

    // Keeps the show of a window whose withdrawal is pending, to run when it finishes; false tells
    // the caller to show the window now. A later call replaces the stored show.
    bool showOnceDone(const QWidget& widget, std::function<void()> show) {
        const auto found = pending_.find(static_cast<xcb_window_t>(widget.winId()));
        if (found == pending_.end()) return false;
        if (!windowManagerRuns()) { // it left: nobody withdraws the window now
            finish(found->first, false);
            return false;
        }
        found->second.show = std::move(show);
        return true;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // Events are ignored while no withdrawal is pending.
        if (type != "xcb_generic_event_t" || pending_.empty()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            const auto found = pending_.find(notify->window);
            if (found == pending_.end()) break;
            // A new frame-extents value marks the marker answered. A WM_STATE change rereads
            // whether the window is still managed; a deleted property means it isn't.
            if (notify->atom == frameExtents_ && notify->state == XCB_PROPERTY_NEW_VALUE)
                found->second.answered = true;
            else if (notify->atom == windowState_)
                found->second.managed =
                    notify->state == XCB_PROPERTY_NEW_VALUE && hasWindowState(notify->window);
            finishIfDone(notify->window);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* notify = static_cast<const xcb_reparent_notify_event_t*>(message);
            const auto found = pending_.find(notify->window);
            if (found == pending_.end()) break;
            // Reparenting to the root means the window manager has taken the window out of its
            // frame; any other parent means it is framed again.
            found->second.managed = notify->parent != found->second.root;
            finishIfDone(notify->window);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    struct Withdrawal {
        QPointer<QWidget> widget;
        xcb_window_t root = XCB_WINDOW_NONE;
        bool answered = false;
        bool managed = false;
        std::function<void()> show;
        std::shared_ptr<Timer> deadline;
    };

    // WM_S0 is the window-manager selection of screen 0, so windowManagerRuns() asks about that
    // screen only.
    explicit Withdrawals(xcb_connection_t* connection)
        : connection_(connection), frameExtents_(frameExtentsAtom(connection)),
          windowState_(atomNamed(connection, "WM_STATE")),
          frameExtentsRequest_(atomNamed(connection, "_NET_REQUEST_FRAME_EXTENTS")),
          supported_(atomNamed(connection, "_NET_SUPPORTED")),
          managerSelection_(atomNamed(connection, "WM_S0")) {}

    xcb_window_t rootOf(xcb_window_t window) const {
        const auto geometry = owned(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        return geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
    }

    bool windowManagerRuns() const {
        const auto owner = owned(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, managerSelection_), nullptr));
        // Under ICCCM a window manager owns WM_Sn while it runs, so an owner means one runs.
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // WM_STATE set, and not to Withdrawn: the window manager manages the window.
    bool hasWindowState(xcb_window_t window) const {
        const auto state = owned(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, windowState_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr));
        if (!state || state->format != 32 || xcb_get_property_value_length(state.get()) < 4)
            return false;
        // The first item is the state, and 0 is Withdrawn; Normal (1) or Iconic (3) count as
        // managed.
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) != 0;
    }

    bool supportsFrameExtentsRequest(xcb_window_t root) const {
        const auto supported = owned(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root, supported_, XCB_ATOM_ATOM, 0, 1024),
            nullptr));
        if (!supported || supported->format != 32) return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
        // Up to 1024 atoms are read, and the count is the length in bytes divided by 4.
        const int count = xcb_get_property_value_length(supported.get()) / 4;
        return std::find(atoms, atoms + count, frameExtentsRequest_) != atoms + count;
    }

    // Sent after Qt's unmap of the window, so the window manager answers it (sets the
    // window's frame extents) once it has handled the hide.
    void requestFrameExtents(xcb_window_t window, xcb_window_t root) const {
        xcb_client_message_event_t request = {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = frameExtentsRequest_;
        xcb_send_event(connection_, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        // The marker is flushed at once so that the server receives it right behind the unmap that
        // Qt sent.
        xcb_flush(connection_);
    }

    void finishIfDone(xcb_window_t window) {
        const auto found = pending_.find(window);
        // The withdrawal is done only when the marker was answered (or none was needed) and the
        // window no longer counts as managed.
        if (found == pending_.end() || !found->second.answered || found->second.managed) return;
        // The frame extents told may be those of a framing still under way for an earlier
        // show (told before the window was reparented), not the answer: the X server has
        // done all of that framing by now.
        if (hasWindowState(window) || parentOf(window) != found->second.root) {
            found->second.managed = true;
            return;
        }
        // A failed query gives no parent, which differs from the root and so keeps the window
        // counted as managed.
        finish(window, false);
    }

    xcb_window_t parentOf(xcb_window_t window) const {
        const auto tree =
            owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        return tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Erases the entry and stops its deadline, so a later hide starts a new one. late only adds a
    // log line. The stored show runs from a zero timer with the widget as context, and is dropped
    // if the widget is gone.
    void finish(xcb_window_t window, bool late) {
        const auto found = pending_.find(window);
        if (found == pending_.end()) return;
        Withdrawal withdrawal = std::move(found->second);
        pending_.erase(found);
        if (withdrawal.deadline) withdrawal.deadline->invalidate();
        if (!withdrawal.show || !withdrawal.widget) return;
        if (late)
            systemLogFormat("Tovrelle: the window manager didn't finish hiding window 0x%x within "
                            "%g s; showing it anyway",
                            unsigned(window), x11WithdrawalDeadline);
        // After Qt has handled the event that told it.
        QTimer::singleShot(0, withdrawal.widget.data(), std::move(withdrawal.show));
    }

    xcb_connection_t* connection_;
    xcb_atom_t frameExtents_, windowState_, frameExtentsRequest_, supported_, managerSelection_;
    std::map<xcb_window_t, Withdrawal> pending_;
};

} // namespace

void x11WindowHidden(QWidget& window) {
    // A window without a native window has nothing to withdraw.
    if (!window.isWindow() || !window.testAttribute(Qt::WA_WState_Created)) return;
    if (Withdrawals* withdrawals = Withdrawals::of(connectionOfQt())) withdrawals->hidden(window);
}

bool x11ShowOnceWithdrawn(QWidget& window, std::function<void()> show) {
    Withdrawals* withdrawals = Withdrawals::of(connectionOfQt());
    // True only when the show was deferred; on false the caller shows the window itself.
    return withdrawals && window.testAttribute(Qt::WA_WState_Created) &&
           withdrawals->showOnceDone(window, std::move(show));
}

// Finds the lowest window that _NET_WM_STATE keeps above and whose WM_CLASS passes `under`, then
// asks the window manager to put this window directly below it. It returns false when an atom is
// missing, no window matches, or there is no native window; true only means the request was sent.
bool x11StackUnder(QWidget& window, const X11WindowClassTest& under) {
    xcb_connection_t* connection = connectionOfQt();
    if (!connection || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return false;
    const auto own = static_cast<xcb_window_t>(window.winId());
    // The root of the setup's first screen is used, whichever screen the widget is on.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t stackingAtom = atomNamed(connection, "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t stateAtom = atomNamed(connection, "_NET_WM_STATE");
    const xcb_atom_t aboveAtom = atomNamed(connection, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t restackAtom = atomNamed(connection, "_NET_RESTACK_WINDOW");
    if (stackingAtom == XCB_ATOM_NONE || stateAtom == XCB_ATOM_NONE || aboveAtom == XCB_ATOM_NONE ||
        restackAtom == XCB_ATOM_NONE)
        return false;
    const auto stacking = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, stackingAtom, XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    // EWMH lists the stacking order bottom to top, so the first match is the lowest. At most 4096
    // windows are read, and this window is removed so it can't match itself.
    std::vector<std::uint32_t> windows = itemsOf(stacking.get());
    std::erase(windows, own);
    // Every question asked before the first answer is read: one wait for them all.
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    // Each window is asked for its _NET_WM_STATE atoms and its WM_CLASS.
    for (const std::uint32_t each : windows)
        cookies.emplace_back(
            xcb_get_property(connection, 0, each, stateAtom, XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(connection, 0, each, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    std::optional<xcb_window_t> lowest;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const auto state = owned(xcb_get_property_reply(connection, cookies[index].first, nullptr));
        const auto names =
            owned(xcb_get_property_reply(connection, cookies[index].second, nullptr));
        if (lowest) continue; // the rest only read, so that no answer is left waiting
        const std::vector<std::uint32_t> states = itemsOf(state.get());
        // Windows that aren't kept above, or whose WM_CLASS isn't 8-bit text, are skipped.
        if (std::find(states.begin(), states.end(), aboveAtom) == states.end() || !names ||
            names->format != 8)
            continue;
        // "instance\0class\0"
        const std::string both(static_cast<const char*>(xcb_get_property_value(names.get())),
                               std::size_t(xcb_get_property_value_length(names.get())));
        // "xterm\0XTerm\0" gives instance "xterm" and class "XTerm". A value without a NUL gives
        // the whole value as instance and an empty class.
        const std::size_t end = both.find('\0');
        const std::string instance = both.substr(0, end);
        std::string className = end == std::string::npos ? std::string() : both.substr(end + 1);
        if (const std::size_t nul = className.find('\0'); nul != std::string::npos)
            className.resize(nul);
        if (under(instance, className)) lowest = windows[index];
    }
    if (!lowest) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = own;
    message.type = restackAtom;
    message.data.data32[0] = 2; // from a pager: the window manager does as asked
    // data32[1] is the sibling to stack against, and data32[2] is the stack mode relative to it.
    message.data.data32[1] = *lowest;
    message.data.data32[2] = XCB_STACK_MODE_BELOW;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

std::optional<QPoint> x11FramePosition(const QWidget& window) {
    const auto framed = framedOnServer(window);
    if (!framed) return {};
    // The frame's outer corner is the client origin minus the left and top extents: a client at
    // (110,130) with left 10 and top 30 gives (100,100).
    return framed->place - QPoint(framed->sides[0], framed->sides[2]);
}

std::optional<QMargins> x11FrameMargins(const QWidget& window) {
    const auto framed = framedOnServer(window);
    if (!framed) return {};
    // The sides are stored as left, right, top, bottom, but QMargins takes left, top, right,
    // bottom.
    const auto& [left, right, top, bottom] = framed->sides;
    return QMargins(left, top, right, bottom);
}

void watchX11FrameExtents(std::function<void(QWidget&)> told) {
    static FrameExtentsWatch* watch = nullptr;
    // Once the watch is installed, a later call only replaces the callback.
    if (watch) {
        watch->setTold(std::move(told));
        return;
    }
    xcb_connection_t* connection = connectionOfQt();
    if (!connection) return;
    const xcb_atom_t atom = frameExtentsAtom(connection);
    // Without a connection or the atom, nothing is installed, and a later call tries again.
    if (atom == XCB_ATOM_NONE) return;
    watch = new FrameExtentsWatch(atom, std::move(told));
    qGuiApp->installNativeEventFilter(watch);
    // As long as the application (its connection) is there.
    QObject::connect(qGuiApp, &QObject::destroyed, [] {
        delete watch;
        watch = nullptr;
    });
}

} // namespace platform
