/*
 * On X11, empties both caption properties of a window, the UTF-8 _NET_WM_NAME and the older
 * WM_NAME, by replacing each with zero bytes.
 */
#include "layers/ui/native_caption.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace ui
{

namespace
{

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    // xcb replies are malloc'd, so std::free releases them. A failed lookup gives XCB_ATOM_NONE.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

void clearNativeCaption(QWidget *window)
{
    const WId id = window->internalWinId();
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Nothing is cleared when there is no native window yet or the application is not on X11.
    if (!id || !x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto native = static_cast<xcb_window_t>(id);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native, atom(connection, "_NET_WM_NAME"),
                        atom(connection, "UTF8_STRING"), 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    // The flush sends the buffered requests to the server now.
    xcb_flush(connection);
}

} // namespace ui
