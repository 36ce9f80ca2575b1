#include "platform/Activation.h"
#include "platform/X11Connection.h"

#include <QApplication>
#include <QList>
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

// How far from the X server's time now a launch's time may lie and still be the launch of
// the start that asks: the later start's own start and its wait for the clock's answer
// (up to 15 s while the clock strikes its bells) fit well inside it. A time further off
// is not of this launch: a startup id left in a terminal's environment by the terminal's
// own launch, or one of another server.
constexpr std::uint32_t LaunchTimeMarginMs = 30000;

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

bool isLaunchTimeCurrent(std::uint32_t launched, std::uint32_t serverNow)
{
    if (serverNow == XCB_CURRENT_TIME) // the server's time is not known: nothing to judge by
        return true;
    // X time is a 32-bit count of milliseconds that wraps (every 49.7 days).
    const auto apart = std::int32_t(serverNow - launched);
    return apart >= -std::int32_t(LaunchTimeMarginMs) && apart <= std::int32_t(LaunchTimeMarginMs);
}

namespace {

// The program's other windows on the screen (its dialogs, a box it shows), not its menus
// or tool tips: they come to the front with `window`.
QList<QWidget*> companionsOf(const QWidget* window)
{
    QList<QWidget*> companions;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != window && w->isVisible() && w->testAttribute(Qt::WA_WState_Created) && type != Qt::Popup &&
            type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen)
            companions << w;
    }
    return companions;
}

// The windows `c`'s window manager manages, bottom to top; empty when it lists none.
QList<xcb_window_t> stackingOrder(xcb_connection_t* c, xcb_window_t root)
{
    QList<xcb_window_t> order;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        order = QList<xcb_window_t>(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
    }
    return order;
}

void askToActivate(xcb_connection_t* c, xcb_window_t root, xcb_window_t id, std::uint32_t source, std::uint32_t time)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = source;
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

void bringToFront(QWidget* window, const QByteArray& activationToken)
{
    if (!window)
        return;
    QList<QWidget*> companions = companionsOf(window);
    xcb_connection_t* c = x11Connection();
    if (!c || !window->testAttribute(Qt::WA_WState_Created)) {
        window->raise();
        window->activateWindow();
        for (QWidget* companion : companions)
            companion->raise();
        return;
    }
    const xcb_window_t id = xcb_window_t(window->winId());
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return;
    const xcb_window_t root = geometry->root;
    // The time a pager asks with, and the measure of a launch's time.
    const std::uint32_t now = serverTimeNow();

    const std::optional<std::uint32_t> launched = launchTimeOf(activationToken);
    // A window manager that prevents focus stealing refuses a request older than the
    // user's last action: with a stale startup id (not of this launch) the clock would
    // only ask for attention. The user did start the program again, so such a token
    // counts as none and the clock asks as a pager.
    const bool stale = launched && !isLaunchTimeCurrent(*launched, now);
    if (!activationToken.isEmpty() && !stale) {
        // A window manager that knows the launch reads the window's new startup id and
        // brings it forward as the launch asked (mutter, metacity).
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_STARTUP_ID"), atom(c, "UTF8_STRING"), 8,
                            std::uint32_t(activationToken.size()), activationToken.constData());
        sendStartupMessage(c, root, id, startupRemoveMessage(activationToken));
    }
    if (launched && !stale)
        askToActivate(c, root, id, FromApplication, *launched);
    else
        askToActivate(c, root, id, FromPager, now);

    // The open dialogs above the clock, as they were opened over it, in their own order;
    // the last one (a modal one is above the rest) is the active window.
    const QList<xcb_window_t> order = stackingOrder(c, root);
    auto place = [&](QWidget* w) { return order.indexOf(xcb_window_t(w->winId())); };
    std::stable_sort(companions.begin(), companions.end(), [&](QWidget* a, QWidget* b) { return place(a) < place(b); });
    for (QWidget* companion : companions)
        askToActivate(c, root, xcb_window_t(companion->winId()), FromPager, now);
    xcb_flush(c);
}

} // namespace platform
