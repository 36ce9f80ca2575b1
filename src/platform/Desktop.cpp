#include "platform/Desktop.h"
#include "platform/ServiceSlot.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace platform {

namespace {

constexpr int DBusTimeoutMs = 2000;

// The desktop's screen saver service (GNOME, KDE, Xfce and others speak it).
bool askScreenSaverService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (!saver.isValid())
        return false;
    saver.setTimeout(DBusTimeoutMs);
    const QDBusReply<bool> active = saver.call(QStringLiteral("SetActive"), false);
    const QDBusMessage activity = saver.call(QStringLiteral("SimulateUserActivity"));
    return active.isValid() || activity.type() == QDBusMessage::ReplyMessage;
}

// The X server's own screen saver: switched off and reset, which also wakes a blanked screen.
bool resetXScreenSaver()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    xcb_get_screen_saver_reply_t* current =
        xcb_get_screen_saver_reply(connection, xcb_get_screen_saver(connection), nullptr);
    if (current) {
        xcb_set_screen_saver(connection, 0, current->interval, current->prefer_blanking, current->allow_exposures);
        free(current);
    }
    const xcb_void_cookie_t reset = xcb_force_screen_saver_checked(connection, XCB_SCREEN_SAVER_RESET);
    xcb_generic_error_t* error = xcb_request_check(connection, reset);
    free(error);
    return error == nullptr;
}

class LinuxDesktop final : public Desktop {
public:
    bool screenSaverOff() override
    {
        const bool service = askScreenSaverService();
        const bool x = resetXScreenSaver();
        return service || x;
    }
    QPoint cursorPos() override { return QCursor::pos(); }
    void setCursorPos(const QPoint& position) override { QCursor::setPos(position); }
};

ServiceSlot<Desktop, LinuxDesktop> slot;

} // namespace

Desktop& desktop() { return slot.get(); }

void setDesktop(std::unique_ptr<Desktop> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
