/*
 * Makes a window's next mapping a normal one by reading its WM_HINTS from the X server, changing
 * the initial state and writing the whole property back.
 */
#include "platform/WindowHints.h"
#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// WM_HINTS as ICCCM lays it out: flags, input, initial state, then icon and group fields.
constexpr std::uint32_t StateHint = 1u << 1;
constexpr std::uint32_t NormalState = 1;
constexpr int HintFields = 9;

} // namespace

void mapNormallyNextTime(QWidget* window)
{
    xcb_connection_t* c = x11Connection();
    // Without a native window yet, winId() below would create one.
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    std::array<std::uint32_t, HintFields> hints{};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, HintFields), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_WM_HINTS) {
        // A shorter property fills only its own fields and the rest stay zero: 32 bytes give 8 of
        // the 9.
        const int fields = std::min(HintFields, xcb_get_property_value_length(reply) / 4);
        std::memcpy(hints.data(), xcb_get_property_value(reply), size_t(fields) * 4);
    }
    std::free(reply);
    hints[0] |= StateHint;
    hints[2] = NormalState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, HintFields,
                        hints.data());
    // Requests wait in xcb's buffer until flushed, and no reply is awaited here that would send
    // this one.
    xcb_flush(c);
}

} // namespace platform
