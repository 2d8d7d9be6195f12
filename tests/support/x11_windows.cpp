/*
 * Queries and prods the X server through xcb for window tests: which windows a process shows,
 * whether they are maximised, their titles and on-screen geometry, whether a window manager and a
 * tray run, and asking a window to close. Each public function opens its own Connection from
 * DISPLAY and drops it on return, so calls share no state. A failed connection yields empty
 * results or false. Properties are the window manager's EWMH ones, read as 32-bit values copied
 * out of the property bytes.
 */
#include "support/x11_windows.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace x11
{

namespace
{

struct Connection {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(connection); }
    bool ok() const { return connection && !xcb_connection_has_error(connection); }
    // The root window of the first screen.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

    xcb_atom_t atom(const char *name) const
    {
        // only_if_exists is 0, so a name that is not yet interned gets a new atom.
        auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        // The length is counted in 32-bit units, so at most 16 KiB is read. A value of another
        // type comes back with no data, and the result is then empty.
        auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 4096);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &std::free);
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }
};

bool hasPid(const Connection &x, xcb_window_t window, qint64 pid)
{
    const QByteArray value = x.property(window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // Fewer than four bytes means the property is missing or of another type.
    if (value.size() < 4)
        return false;
    std::uint32_t windowPid = 0;
    std::memcpy(&windowPid, value.constData(), 4);
    return windowPid == pid;
}

bool viewable(const Connection &x, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(x.connection, xcb_get_window_attributes(x.connection, window),
                                        nullptr),
        &std::free);
    // Viewable means the window is mapped and so are all its ancestors.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QList<xcb_window_t> childrenOf(const Connection &x, xcb_window_t window)
{
    QList<xcb_window_t> children;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, window), nullptr), &std::free);
    if (!tree)
        return children;
    const xcb_window_t *list = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        children << list[i];
    return children;
}

QList<xcb_window_t> managedWindows(const Connection &x)
{
    QList<xcb_window_t> windows;
    // The window manager's list of the top-level client windows it manages.
    const QByteArray list = x.property(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    for (int offset = 0; offset + 4 <= list.size(); offset += 4) {
        xcb_window_t window = 0;
        std::memcpy(&window, list.constData() + offset, 4);
        windows << window;
    }
    return windows;
}

} // namespace

QList<Window> visibleWindowsOf(qint64 pid)
{
    QList<Window> found;
    Connection x;
    if (!x.ok())
        return found;
    // Override-redirect windows stay the root's children under a window manager too.
    QList<xcb_window_t> candidates = childrenOf(x, x.root()) + managedWindows(x);
    // A window in both lists is reported once; only viewable windows carrying the pid count.
    for (xcb_window_t window : candidates) {
        if (!found.contains(window) && hasPid(x, window, pid) && viewable(x, window))
            found << window;
    }
    return found;
}

QList<Window> embeddedWindowsOf(qint64 pid)
{
    QList<Window> found;
    Connection x;
    if (!x.ok())
        return found;
    // Walks breadth-first below the root's children and keeps the process's viewable windows that
    // are not in the client list, that is, windows nested inside others. The root's direct
    // children are never tested themselves.
    const QList<xcb_window_t> managed = managedWindows(x);
    QList<xcb_window_t> parents = childrenOf(x, x.root());
    while (!parents.isEmpty()) {
        const xcb_window_t parent = parents.takeFirst();
        for (xcb_window_t child : childrenOf(x, parent)) {
            if (!managed.contains(child) && hasPid(x, child, pid) && viewable(x, child))
                found << child;
            parents << child;
        }
    }
    return found;
}

bool maximised(Window window)
{
    Connection x;
    if (!x.ok())
        return false;
    const QByteArray states = x.property(window, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    // A window counts only when both the vertical and the horizontal state are present.
    const xcb_atom_t vertical = x.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t horizontal = x.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    bool seenVertical = false;
    bool seenHorizontal = false;
    for (int offset = 0; offset + 4 <= states.size(); offset += 4) {
        xcb_atom_t state = 0;
        std::memcpy(&state, states.constData() + offset, 4);
        seenVertical = seenVertical || state == vertical;
        seenHorizontal = seenHorizontal || state == horizontal;
    }
    return seenVertical && seenHorizontal;
}

bool screenReady()
{
    Connection x;
    return x.ok();
}

bool windowManagerRunning()
{
    Connection x;
    // At least one window id in the property counts; the check window it names is not inspected.
    return x.ok() && x.property(x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).size() >= 4;
}

bool trayRunning()
{
    Connection x;
    if (!x.ok())
        return false;
    // A tray is taken to run when the selection for screen 0's tray has an owner.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(
            x.connection, xcb_get_selection_owner(x.connection, x.atom("_NET_SYSTEM_TRAY_S0")), nullptr),
        &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

QString title(Window window)
{
    Connection x;
    if (!x.ok())
        return {};
    // Empty when the property is missing or is not of type UTF8_STRING.
    return QString::fromUtf8(x.property(window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING")));
}

QRect geometry(Window window)
{
    Connection x;
    if (!x.ok())
        return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr), &std::free);
    if (!reply)
        return QRect();
    // A managed window sits in its frame: its own position is relative to the frame.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> onScreen(
        xcb_translate_coordinates_reply(
            x.connection, xcb_translate_coordinates(x.connection, window, x.root(), 0, 0), nullptr),
        &std::free);
    // If translation fails, the window's own position, relative to its parent, is used.
    if (!onScreen)
        return QRect(reply->x, reply->y, reply->width, reply->height);
    return QRect(onScreen->dst_x, onScreen->dst_y, reply->width, reply->height);
}

void requestClose(Window window)
{
    Connection x;
    if (!x.ok())
        return;
    // A WM_DELETE_WINDOW message under WM_PROTOCOLS, sent straight to the window with no event
    // mask, so only the window's owner gets it; the flush pushes it out before the connection is
    // dropped on return.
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
