// Watches who owns the CLIPBOARD of a display until it is told to stop (SIGTERM or SIGINT),
// then prints what it saw as one line of JSON: owners that took the selection, and owners
// that ended while they owned it (their window destroyed, their client closed). A copy
// tool that dies while it owns the clipboard takes the copy with it: the streams of
// bench/copy_stream.py count each such end as a fault.
//
//     DISPLAY=:5 build/bench/bench_clipboard_owner_watch &   # ... then kill -TERM it
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {
volatile std::sig_atomic_t stopping = 0;
void stop(int) {
    stopping = 1;
}
} // namespace

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "can't open the display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        std::fprintf(stderr, "the display has no XFIXES\n");
        return 1;
    }
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_xfixes_select_selection_input(c, root, atom->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    std::free(atom);
    xcb_flush(c);
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    long owners = 0, windowsDestroyed = 0, clientsClosed = 0;
    while (!stopping && !xcb_connection_has_error(c)) {
        pollfd display{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&display, 1, 200);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) ==
                xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto* notice = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
                switch (notice->subtype) {
                case XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER:
                    if (notice->owner != XCB_NONE) ++owners;
                    break;
                case XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY:
                    ++windowsDestroyed;
                    break;
                case XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE:
                    ++clientsClosed;
                    break;
                default:
                    break;
                }
            }
            std::free(event);
        }
    }
    std::printf("{\"owners\": %ld, \"windows_destroyed\": %ld, \"clients_closed\": %ld}\n", owners,
                windowsDestroyed, clientsClosed);
    xcb_disconnect(c);
    return 0;
}
