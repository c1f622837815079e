#include "platform/desktop/x11/X11WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

xcb_connection_t* connectionOfQt() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t* connection) {
    static const char name[] = "_NET_FRAME_EXTENTS";
    const auto atom = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A shown window's place on the root window and its frame extents (left, right, top,
// bottom), as the X server has them.
struct Framed {
    QPoint place;
    std::array<int, 4> sides;
};

std::optional<Framed> framedOnServer(const QWidget& window) {
    xcb_connection_t* connection = connectionOfQt();
    if (!connection || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t atom = frameExtentsAtom(connection);
    const auto attributesCookie = xcb_get_window_attributes(connection, id);
    const auto geometryCookie = xcb_get_geometry(connection, id);
    const auto attributes =
        owned(xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    if (atom == XCB_ATOM_NONE || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        !geometry)
        return {};
    const auto extentsCookie = xcb_get_property(connection, 0, id, atom, XCB_ATOM_CARDINAL, 0, 4);
    const auto placeCookie = xcb_translate_coordinates(connection, id, geometry->root, 0, 0);
    const auto extents = owned(xcb_get_property_reply(connection, extentsCookie, nullptr));
    const auto place = owned(xcb_translate_coordinates_reply(connection, placeCookie, nullptr));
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
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            if (notify->atom == atom_) window = notify->window;
            break;
        }
        case XCB_EXPOSE: {
            // The window is on the display: in the frame told before, if one was.
            const auto* expose = static_cast<const xcb_expose_event_t*>(message);
            if (expose->count == 0) window = expose->window;
            break;
        }
        default:
            break;
        }
        if (window == XCB_WINDOW_NONE) return false;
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

} // namespace

std::optional<QPoint> x11FramePosition(const QWidget& window) {
    const auto framed = framedOnServer(window);
    if (!framed) return {};
    return framed->place - QPoint(framed->sides[0], framed->sides[2]);
}

std::optional<QMargins> x11FrameMargins(const QWidget& window) {
    const auto framed = framedOnServer(window);
    if (!framed) return {};
    const auto& [left, right, top, bottom] = framed->sides;
    return QMargins(left, top, right, bottom);
}

void watchX11FrameExtents(std::function<void(QWidget&)> told) {
    static FrameExtentsWatch* watch = nullptr;
    if (watch) {
        watch->setTold(std::move(told));
        return;
    }
    xcb_connection_t* connection = connectionOfQt();
    if (!connection) return;
    const xcb_atom_t atom = frameExtentsAtom(connection);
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
