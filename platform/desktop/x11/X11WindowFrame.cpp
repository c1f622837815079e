#include "platform/desktop/x11/X11WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>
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

} // namespace

std::optional<QPoint> x11FramePosition(const QWidget& window) {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created)) return {};
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    static const char extentsName[] = "_NET_FRAME_EXTENTS";
    const auto atomCookie =
        xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(extentsName)), extentsName);
    const auto attributesCookie = xcb_get_window_attributes(connection, id);
    const auto geometryCookie = xcb_get_geometry(connection, id);
    const auto atom = owned(xcb_intern_atom_reply(connection, atomCookie, nullptr));
    const auto attributes =
        owned(xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE || !attributes ||
        attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry)
        return {};
    const auto extentsCookie =
        xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4);
    const auto placeCookie = xcb_translate_coordinates(connection, id, geometry->root, 0, 0);
    const auto extents = owned(xcb_get_property_reply(connection, extentsCookie, nullptr));
    const auto place = owned(xcb_translate_coordinates_reply(connection, placeCookie, nullptr));
    if (!extents || !place || extents->format != 32 ||
        xcb_get_property_value_length(extents.get()) < 16)
        return {};
    // left, right, top, bottom
    const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
    return QPoint(place->dst_x - int(sides[0]), place->dst_y - int(sides[2]));
}

} // namespace platform
