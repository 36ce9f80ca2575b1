#include "platform/Activation.h"
#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// _NET_ACTIVE_WINDOW's source indication.
constexpr std::uint32_t FromApplication = 1;
constexpr std::uint32_t FromPager = 2;
constexpr int StartupChunk = 20; // bytes of a startup-notification message per client message

struct Freed {
    void operator()(void* p) const { std::free(p); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, Freed> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The X server's time now: the time stamp of a property change on a window of a
// connection of our own (Qt's connection hands its events to Qt). One round trip to the
// server; 0 (which window managers take as "now") when the display cannot be reached.
std::uint32_t serverTimeNow()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::uint32_t time = XCB_CURRENT_TIME;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (found)
                time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (found)
                break;
        }
    }
    xcb_disconnect(c);
    return time;
}

void sendStartupMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t from, const QByteArray& message)
{
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    const QByteArray text = message + '\0';
    for (qsizetype at = 0; at < text.size(); at += StartupChunk) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, text.constData() + at, size_t(std::min<qsizetype>(StartupChunk, text.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

std::optional<std::uint32_t> launchTimeOf(const QByteArray& startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const qulonglong time = startupId.mid(at + 5).toULongLong(&ok);
    if (!ok || time > 0xffffffffull)
        return std::nullopt;
    return std::uint32_t(time);
}

QByteArray startupRemoveMessage(const QByteArray& startupId)
{
    QByteArray quoted;
    for (const char c : startupId) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "remove: ID=\"" + quoted + '"';
}

void bringToFront(QWidget* window, const QByteArray& activationToken)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created)) {
        if (window)
            window->activateWindow();
        return;
    }
    const xcb_window_t id = xcb_window_t(window->winId());
    std::unique_ptr<xcb_get_geometry_reply_t, Freed> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return;
    const xcb_window_t root = geometry->root;

    std::optional<std::uint32_t> launched;
    if (!activationToken.isEmpty()) {
        // A window manager that knows the launch reads the window's new startup id and
        // brings it forward as the launch asked (mutter, metacity).
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_STARTUP_ID"), atom(c, "UTF8_STRING"), 8,
                            std::uint32_t(activationToken.size()), activationToken.constData());
        sendStartupMessage(c, root, id, startupRemoveMessage(activationToken));
        launched = launchTimeOf(activationToken);
    }

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = launched ? FromApplication : FromPager;
    event.data.data32[1] = launched ? *launched : serverTimeNow();
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace platform
