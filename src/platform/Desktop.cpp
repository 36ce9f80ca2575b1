#include "platform/Desktop.h"
#include "platform/ScreenWaking.h"
#include "platform/ServiceSlot.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply: an answer looked for without waiting

#include <memory>

namespace platform {

namespace {

constexpr int DBusTimeoutMs = 2000;
constexpr int XReplyPollMs = 10;         // how often the X server's answer is looked for
constexpr int XReplyTimeoutMs = 2000;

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

QDBusMessage callOf(const DBusObject& object, const char* method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(object.service), QLatin1String(object.path),
                                                       QLatin1String(object.interface), QLatin1String(method));
    call.setArguments(arguments);
    return call;
}

// Sends the call and returns at once; `answered` gets the reply, or an error message (a
// service that is not there, a method it does not support, no answer in time). Nothing
// is called back once `context` is gone.
void ask(QObject* context, const DBusObject& object, const char* method, const QVariantList& arguments,
         std::function<void(const QDBusMessage&)> answered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Answered from the event loop all the same, as every other answer is.
        QTimer::singleShot(0, context, [answered] {
            answered(QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                               QStringLiteral("no session bus")));
        });
        return;
    }
    // The watcher belongs to the application, so one still waiting goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(callOf(object, method, arguments), DBusTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answered] {
        watcher->deleteLater();
        answered(watcher->reply());
    });
    QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
}

bool isReply(const QDBusMessage& answer) { return answer.type() == QDBusMessage::ReplyMessage; }

// An inhibition's cookie from a reply whose first value is an unsigned 32-bit number.
bool cookieOf(const QDBusMessage& reply, quint32& cookie)
{
    const QVariantList values = reply.arguments();
    if (!isReply(reply) || values.isEmpty() || values.first().metaType().id() != QMetaType::UInt)
        return false;
    cookie = values.first().toUInt();
    return true;
}

bool onWayland()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

// The X server's own screen saver: switched off, keeping its other settings, and reset,
// which also wakes a blanked screen. Its settings are asked for and the answer is looked
// for on a timer, never waited for. `done` gets true when the server answered; on a
// Wayland session the reset reaches only XWayland, not the screen, so it gets false.
void resetXScreenSaver(QObject* context, std::function<void(bool)> done)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    const unsigned sequence = xcb_get_screen_saver(connection).sequence;
    xcb_flush(connection);
    auto* poll = new QTimer(context);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, connection, sequence, done] {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        // The connection may have gone with the display since the request was sent.
        if (x11Connection() != connection) {
            poll->deleteLater();
            done(false);
            return;
        }
        if (!xcb_poll_for_reply(connection, sequence, &answer, &error)) {
            *waited += XReplyPollMs;
            if (*waited >= XReplyTimeoutMs) {
                poll->deleteLater();
                done(false);
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        free(error);
        auto* current = static_cast<xcb_get_screen_saver_reply_t*>(answer);
        if (!current) {
            done(false);
            return;
        }
        xcb_set_screen_saver(connection, 0, current->interval, current->prefer_blanking, current->allow_exposures);
        free(current);
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
        xcb_flush(connection);
        done(!onWayland());
    });
    poll->start(XReplyPollMs);
}

// One round of the wake-up: every way the desktop may have is asked at once, and the
// round is taken as soon as one of them takes it, or refused when all have refused.
void askWakeRound(QObject* context, std::function<void(bool)> done)
{
    struct Round {
        int waiting = 4;
        bool decided = false;
        std::function<void(bool)> done;
    };
    auto round = std::make_shared<Round>();
    round->done = std::move(done);
    auto answered = [round](bool taken) {
        --round->waiting;
        if (round->decided || (!taken && round->waiting > 0))
            return;
        round->decided = true;
        round->done(taken);
    };
    auto replied = [answered](const QDBusMessage& answer) { answered(isReply(answer)); };
    ask(context, GnomeSaver, "SetActive", {false}, replied);
    ask(context, FreedesktopSaver, "SetActive", {false}, replied);
    ask(context, FreedesktopSaver, "SimulateUserActivity", {}, replied);
    resetXScreenSaver(context, answered);
}

class LinuxDesktop final : public Desktop {
public:
    LinuxDesktop()
        : waking_({[this](std::function<void(bool)> done) { askWakeRound(&context_, std::move(done)); },
                   [] { return QCursor::pos(); }, [](const QPoint& at) { QCursor::setPos(at); }})
    {
    }

    void wakeScreen() override { waking_.start(); }
    void stopWaking() override { waking_.stop(); }

    void keepScreenAwake(const QString& reason) override
    {
        releaseWanted_ = false;
        if (holding_ != Holding::Nothing)
            return;
        holding_ = Holding::Asking;
        const QString application = QCoreApplication::applicationName();
        ask(&context_, FreedesktopSaver, "Inhibit", {application, reason},
            [this, application, reason](const QDBusMessage& answer) {
                if (held(answer, FreedesktopSaver, "UnInhibit"))
                    return;
                const quint32 noWindow = 0;
                ask(&context_, GnomeSession, "Inhibit", {application, noWindow, reason, GnomeInhibitIdle},
                    [this](const QDBusMessage& answer) {
                        if (held(answer, GnomeSession, "Uninhibit"))
                            return;
                        holding_ = Holding::Nothing; // nothing took it: nothing to release
                        releaseWanted_ = false;
                    });
            });
    }

    void letScreenSleep() override
    {
        if (holding_ == Holding::Asking)
            releaseWanted_ = true;
        if (holding_ == Holding::Held)
            release();
    }

private:
    enum class Holding { Nothing, Asking, Held };

    // True when the answer carried an inhibition's cookie: it is held, or released at
    // once when a release was asked for meanwhile.
    bool held(const QDBusMessage& answer, const DBusObject& holder, const char* releaseMethod)
    {
        if (!cookieOf(answer, cookie_))
            return false;
        holding_ = Holding::Held;
        holder_ = &holder;
        release_ = releaseMethod;
        if (std::exchange(releaseWanted_, false))
            release();
        return true;
    }

    void release()
    {
        holding_ = Holding::Nothing;
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusMessage call = callOf(*holder_, release_, {cookie_});
        // Once the event loop has ended the program is on its way out: the release is
        // waited for, briefly, so that it leaves before the program does. The services
        // also drop an inhibition whose owner leaves the bus, so one that cannot be
        // released ends with the program anyway.
        if (QThread::currentThread()->loopLevel() == 0)
            bus.call(call, QDBus::Block, DBusTimeoutMs);
        else
            bus.send(call);
    }

    QObject context_; // the answers' receiver: none reaches a desktop that has gone
    ScreenWaking waking_;
    Holding holding_ = Holding::Nothing;
    bool releaseWanted_ = false;
    const DBusObject* holder_ = nullptr; // the service holding the inhibition
    const char* release_ = nullptr;
    quint32 cookie_ = 0;
};

ServiceSlot<Desktop, LinuxDesktop> slot;

} // namespace

Desktop& desktop() { return slot.get(); }

void setDesktop(std::unique_ptr<Desktop> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
