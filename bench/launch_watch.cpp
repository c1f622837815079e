// Starts a program and holds it (SIGSTOP) the moment a window of the display with the given
// title becomes viewable, then ends it (SIGKILL) and prints, as one line of JSON, the processor
// time the kernel counted for the whole process until then (every thread, those that ended
// too, from the exec on: the dynamic loader included) and the wall time. The window is seen by
// its X events (a map, a change of title), not by looking again and again, so that the
// program is held within a round trip of the server. Exits 1 when no such window shows
// within 120 s.
//
//     DISPLAY=:5 build/bench/bench_launch_watch 'Tovrelle (1000)' build/app/tovrelle
//
// bench/launch_cpu.py runs it for each launch.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return found;
}

std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string value;
    if (reply)
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "can't open the display\n");
        return 2;
    }
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME"), name = XCB_ATOM_WM_NAME;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    // The windows made at the top level since the start (a window manager's frames too): the
    // program's own are among them.
    std::set<xcb_window_t> windows;
    const std::uint32_t windowEvents =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    bool shown = false;
    while (!shown && !xcb_connection_has_error(c) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        pollfd display{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&display, 1, 200);
        bool look = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                const xcb_window_t made =
                    reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
                windows.insert(made);
                xcb_change_window_attributes(c, made, XCB_CW_EVENT_MASK, &windowEvents);
                look = true;
                break;
            }
            case XCB_MAP_NOTIFY:
            case XCB_PROPERTY_NOTIFY:
                look = true;
                break;
            default:
                break;
            }
            std::free(event);
        }
        if (!look) continue;
        for (const xcb_window_t window : windows) {
            const std::string named = property(c, window, netName);
            if ((named == title || (named.empty() && property(c, window, name) == title)) &&
                viewable(c, window)) {
                shown = true;
                break;
            }
        }
    }
    kill(pid, SIGSTOP);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    const double cpuMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)) /
                         1000;
    xcb_disconnect(c);
    if (!shown) {
        std::fprintf(stderr, "no window titled \"%s\" showed\n", title.c_str());
        return 1;
    }
    std::printf("{\"cpu_ms\": %.2f, \"wall_ms\": %.2f}\n", cpuMs, wallMs);
    return 0;
}
