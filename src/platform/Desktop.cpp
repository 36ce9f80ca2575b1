#include "platform/Desktop.h"
#include "platform/ServiceSlot.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace platform {

namespace {

constexpr int DBusTimeoutMs = 2000;

// The screen saver services of the desktops, on the session bus. KDE Plasma and Xfce
// serve org.freedesktop.ScreenSaver in full. GNOME's settings daemon serves it as a proxy
// that keeps Inhibit and UnInhibit (and passes SetActive on to the shell) but answers
// SimulateUserActivity with NotSupported; the shell's own screen saver is
// org.gnome.ScreenSaver, and its session manager inhibits idleness itself.
struct DBusObject {
    const char* service;
    const char* path;
    const char* interface;
};
constexpr DBusObject FreedesktopSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                      "org.freedesktop.ScreenSaver"};
constexpr DBusObject GnomeSaver{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"};
constexpr DBusObject GnomeSession{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                                  "org.gnome.SessionManager"};
constexpr quint32 GnomeInhibitIdle = 8; // the session is not marked idle, so the screen does not blank

// True when the method was answered with a reply rather than an error (a service that is
// not there, a method it does not support, no answer in time).
bool answered(const DBusObject& object, const char* method, const QVariantList& arguments = {},
              QDBusMessage* reply = nullptr)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(object.service), QLatin1String(object.path),
                                                       QLatin1String(object.interface), QLatin1String(method));
    call.setArguments(arguments);
    const QDBusMessage answer = bus.call(call, QDBus::Block, DBusTimeoutMs);
    if (reply)
        *reply = answer;
    return answer.type() == QDBusMessage::ReplyMessage;
}

// An inhibition's cookie from a reply whose first value is an unsigned 32-bit number.
bool cookieOf(const QDBusMessage& reply, quint32& cookie)
{
    const QVariantList values = reply.arguments();
    if (values.isEmpty() || values.first().metaType().id() != QMetaType::UInt)
        return false;
    cookie = values.first().toUInt();
    return true;
}

// The X server's own screen saver: switched off and reset, which also wakes a blanked
// screen. On a Wayland session this reaches only XWayland, not the screen.
bool resetXScreenSaver()
{
    xcb_connection_t* connection = x11Connection();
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

bool onWayland()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

class LinuxDesktop final : public Desktop {
public:
    bool screenSaverOff() override
    {
        // Every way the desktop may have is asked; any one that answers has taken it.
        const bool gnome = answered(GnomeSaver, "SetActive", {false});
        const bool active = answered(FreedesktopSaver, "SetActive", {false});
        const bool activity = answered(FreedesktopSaver, "SimulateUserActivity");
        const bool x = resetXScreenSaver() && !onWayland();
        return gnome || active || activity || x;
    }

    bool keepScreenAwake(const QString& reason) override
    {
        if (holder_)
            return true;
        const QString application = QCoreApplication::applicationName();
        QDBusMessage reply;
        if (answered(FreedesktopSaver, "Inhibit", {application, reason}, &reply) && cookieOf(reply, cookie_)) {
            holder_ = &FreedesktopSaver;
            release_ = "UnInhibit";
            return true;
        }
        const quint32 noWindow = 0;
        if (answered(GnomeSession, "Inhibit", {application, noWindow, reason, GnomeInhibitIdle}, &reply) &&
            cookieOf(reply, cookie_)) {
            holder_ = &GnomeSession;
            release_ = "Uninhibit";
            return true;
        }
        return false;
    }

    void letScreenSleep() override
    {
        if (!holder_)
            return;
        // The services also drop an inhibition whose owner leaves the bus, so one that
        // cannot be released here ends with the program.
        answered(*holder_, release_, {cookie_});
        holder_ = nullptr;
    }

    QPoint cursorPos() override { return QCursor::pos(); }
    void setCursorPos(const QPoint& position) override { QCursor::setPos(position); }

private:
    const DBusObject* holder_ = nullptr; // the service holding the inhibition, if any
    const char* release_ = nullptr;
    quint32 cookie_ = 0;
};

ServiceSlot<Desktop, LinuxDesktop> slot;

} // namespace

Desktop& desktop() { return slot.get(); }

void setDesktop(std::unique_ptr<Desktop> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
