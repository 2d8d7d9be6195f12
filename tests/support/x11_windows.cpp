#include "support/x11_windows.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace x11 {

namespace {

struct Connection {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(connection); }
    bool ok() const { return connection && !xcb_connection_has_error(connection); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

    xcb_atom_t atom(const char *name) const
    {
        auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 4096);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &std::free);
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }
};

} // namespace

QList<Window> visibleWindowsOf(qint64 pid)
{
    QList<Window> found;
    Connection x;
    if (!x.ok())
        return found;
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    auto cookie = xcb_query_tree(x.connection, x.root());
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x.connection, cookie, nullptr), &std::free);
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const QByteArray value = x.property(children[i], pidAtom, XCB_ATOM_CARDINAL);
        if (value.size() < 4)
            continue;
        std::uint32_t windowPid = 0;
        std::memcpy(&windowPid, value.constData(), 4);
        if (windowPid != pid)
            continue;
        auto attributes = xcb_get_window_attributes(x.connection, children[i]);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(x.connection, attributes, nullptr), &std::free);
        if (reply && reply->map_state == XCB_MAP_STATE_VIEWABLE)
            found << children[i];
    }
    return found;
}

QString title(Window window)
{
    Connection x;
    if (!x.ok())
        return {};
    return QString::fromUtf8(x.property(window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING")));
}

QRect geometry(Window window)
{
    Connection x;
    if (!x.ok())
        return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr), &std::free);
    return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
}

void requestClose(Window window)
{
    Connection x;
    if (!x.ok())
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.atom("WM_PROTOCOLS");
    event.data.data32[0] = x.atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(x.connection);
}

} // namespace x11
