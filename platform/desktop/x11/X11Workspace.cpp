/*
 * Answers, for an X11 desktop, which application is in front, which are running and which one
 * handles a URL scheme, from a connection to the X server and the desktop entries XDGApplications
 * reads. open connects, and the constructor asks for property events on the root window.
 * frontmostApplication drains those events in frontChanged and asks the server again only when
 * they, or the entries' generation, say something changed. Questions about a window are sent by
 * ask and their answers awaited by applicationOfAnswers, so many windows cost one round trip.
 * Atoms are interned once and kept in atoms_, and the destructor closes the connection.
 */
#include "platform/desktop/x11/X11Workspace.h"

#include "platform/base/ASCII.h"
#include "platform/base/OpenURL.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/x11/X11Connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Replies and events that xcb hands over are the caller's to release with free; ReplyPtr does that
// when it goes out of scope, and own wraps a raw pointer, a null one staying null.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply> ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// A URI scheme as RFC 3986 allows it: a letter, then letters, digits, "+", "-" and ".".
bool isURLScheme(std::string_view scheme) {
    // An empty scheme, or one opening with a digit such as "9p", is refused before the other
    // characters are looked at.
    if (scheme.empty() || !isAsciiAlpha(scheme.front())) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.';
    });
}

} // namespace

// The constructor is private, so the shared_ptr is built from new rather than by make_shared,
// which can't reach it.
std::shared_ptr<X11Workspace> X11Workspace::open(const std::string& display) {
    const auto connected = connectToDisplay(display);
    if (!connected) return nullptr;
    return std::shared_ptr<X11Workspace>(new X11Workspace(connected->connection, connected->root));
}

X11Workspace::X11Workspace(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    // The window manager names the active window in a root property: its changes come as
    // events, so the front application is asked for only when it changed.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // The request is only buffered until flushed; flushing here starts the events coming now
    // rather than at the first question.
    xcb_flush(connection_);
}

X11Workspace::~X11Workspace() {
    xcb_disconnect(connection_);
}

// Each name costs one round trip the first time and is then read from atoms_; a failed reply is
// kept as XCB_ATOM_NONE, so it isn't asked for again. With only_if_exists 0 the server creates an
// atom it doesn't know.
xcb_atom_t X11Workspace::atom(const char* name) {
    if (auto known = atoms_.find(name); known != atoms_.end()) return known->second;
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms_[name] = atom;
    return atom;
}

// At most 4096 32-bit values are read. The value length is in bytes, so a list of 3 windows gives
// 12 bytes and 3 windows; a missing property, or one not of 32-bit format, gives none.
std::vector<xcb_window_t> X11Workspace::windowsOfRootProperty(const char* name) {
    auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom(name), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

// Both requests are only sent here, not awaited; WM_CLASS is read up to 256 32-bit units (1024
// bytes), the process as one CARDINAL.
X11Workspace::WindowQuestions X11Workspace::ask(xcb_window_t window) {
    const xcb_atom_t pid = atom("_NET_WM_PID");
    return {xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            xcb_get_property(connection_, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1)};
}

std::optional<RunningApplication> X11Workspace::applicationOfWindow(xcb_window_t window) {
    return applicationOfAnswers(ask(window));
}

std::optional<RunningApplication> X11Workspace::applicationOfAnswers(WindowQuestions asked) {
    // Both replies are taken before any return, so the process answer isn't left unclaimed on the
    // connection when the class is missing.
    auto classReply = own(xcb_get_property_reply(connection_, asked.windowClass, nullptr));
    auto pidReply = own(xcb_get_property_reply(connection_, asked.processIdentifier, nullptr));
    // A window without WM_CLASS counts as no application at all.
    if (!classReply || xcb_get_property_value_length(classReply.get()) == 0) return std::nullopt;
    // "instance\0class\0"
    const std::string both(static_cast<const char*>(xcb_get_property_value(classReply.get())),
                           std::size_t(xcb_get_property_value_length(classReply.get())));
    // For "app\0App\0" the first zero is at 3, giving the instance "app"; from 4 the next zero is
    // at 7, giving the class "App". For "tool\0" nothing follows the zero (5 is not below 5), so
    // the class stays "tool".
    const std::string instance = both.substr(0, both.find('\0'));
    std::string windowClass = instance;
    if (const std::size_t zero = both.find('\0');
        zero != std::string::npos && zero + 1 < both.size())
        windowClass = both.substr(zero + 1, both.find('\0', zero + 1) - zero - 1);

    // Without a desktop entry the class serves as identifier and name, the icon stays empty, and
    // the process stays 0 unless the property holds exactly one 32-bit value.
    RunningApplication application{windowClass, windowClass, {}, 0};
    if (pidReply && pidReply->format == 32 && xcb_get_property_value_length(pidReply.get()) == 4)
        application.processIdentifier =
            *static_cast<const std::uint32_t*>(xcb_get_property_value(pidReply.get()));

    const auto entry = applications_.entryForWindow(windowClass, instance);
    if (entry) {
        application.bundleIdentifier = entry->id;
        if (!entry->name.empty()) application.localizedName = entry->name;
        application.icon = entry->icon;
    }
    return application;
}

// Every queued event is drained without blocking, even once a change is found, so the queue
// doesn't grow; events other than property notices are dropped, and the 0x7F mask clears the bit
// that marks events sent by another client.
bool X11Workspace::frontChanged() {
    // A desktop entry installed or changed may name the application differently.
    bool changed = !front_ || applications_.generation() != frontGeneration_;
    while (xcb_generic_event_t* received = xcb_poll_for_event(connection_)) {
        ReplyPtr<xcb_generic_event_t> event = own(received);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
        const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        // On the root window only _NET_ACTIVE_WINDOW counts. On any other window only the class or
        // process of the current active window counts, so notices from windows that were active
        // before are ignored.
        if (notice.window == root_
                ? notice.atom == atom("_NET_ACTIVE_WINDOW")
                : notice.window == activeWindow_ &&
                      (notice.atom == XCB_ATOM_WM_CLASS || notice.atom == atom("_NET_WM_PID")))
            changed = true;
    }
    return changed;
}

// front_ has two layers: empty outside means never asked, while empty inside is a kept answer of
// no application.
std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    if (!frontChanged()) return *front_;
    const auto active = windowsOfRootProperty("_NET_ACTIVE_WINDOW");
    // An empty list and a None value both leave no active window.
    activeWindow_ = active.empty() ? xcb_window_t(XCB_NONE) : active.front();
    if (activeWindow_ != XCB_NONE) {
        // Its class and process may still be set after it became active.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Events are selected before the class is read, so a change made after the read still
        // comes as a notice.
        xcb_change_window_attributes(connection_, activeWindow_, XCB_CW_EVENT_MASK, &mask);
    }
    front_ = activeWindow_ == XCB_NONE ? std::nullopt : applicationOfWindow(activeWindow_);
    frontGeneration_ = applications_.generation();
    return *front_;
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    // Every window is asked about before the first answer is awaited: one round trip to the
    // server however many windows there are, not two per window.
    std::vector<WindowQuestions> asked;
    for (const xcb_window_t window : windowsOfRootProperty("_NET_CLIENT_LIST"))
        asked.push_back(ask(window));
    std::vector<RunningApplication> applications;
    // Several windows of one application give it once, in the order of its first window, compared
    // with RunningApplication's equality.
    for (const WindowQuestions& questions : asked)
        if (auto application = applicationOfAnswers(questions))
            if (std::find(applications.begin(), applications.end(), *application) ==
                applications.end())
                applications.push_back(std::move(*application));
    return applications;
}

bool X11Workspace::openURL(const URL& url) {
    return openURLWithDesktop(url);
}

std::optional<std::string> X11Workspace::applicationForURLScheme(const std::string& scheme) {
    // "https" asks for "x-scheme-handler/https"; "" or "a b" answers nothing without touching the
    // lists.
    if (!isURLScheme(scheme)) return std::nullopt;
    return applications_.defaultApplicationForType("x-scheme-handler/" + scheme);
}

} // namespace platform
