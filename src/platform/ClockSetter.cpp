#include "platform/ClockSetter.h"
#include "platform/ServiceSlot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QTimer>

namespace platform {

namespace {

const QString Service = QStringLiteral("org.freedesktop.timedate1");
const QString Path = QStringLiteral("/org/freedesktop/timedate1");
const QString Interface = QStringLiteral("org.freedesktop.timedate1");

// Runs f on the next pass of the event loop, so an answer never comes inside the call
// that asked.
template <class F>
void answerLater(F f)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
}

class NoTimeService final : public ClockSetter {
public:
    void setSystemTime(const SystemTime&, Authorisation, Answer answer) override
    {
        answerLater([answer] { answer({SetTimeOutcome::NoService, {}}); });
    }
    void askNetworkTimeOn(std::function<void(bool)> answer) override
    {
        answerLater([answer] { answer(false); });
    }
};

// How timedated says no, in the outcomes the user is told about. It refuses while
// network time is on; for a caller polkit does not allow; with "interactive
// authorization required" where a password is wanted and none may be asked (the
// automatic synchronization never lets it ask, and no password dialog may be running);
// and with "access denied" when a password dialog was dismissed. An interactive request
// that polkit refuses outright is rare, as the stock policy asks for a password instead,
// so "access denied" after a dialog could be shown is taken as the user's own no.
SetTimeResult Classify(const QDBusError& error, Authorisation authorisation)
{
    const QString name = error.name();
    const QString message = error.message();
    if (name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return {SetTimeOutcome::NetworkTime, message};
    if (name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") ||
        name == QLatin1String("org.freedesktop.PolicyKit1.Error.NotAuthorized"))
        return {SetTimeOutcome::NotAllowed, message};
    if (name == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled"))
        return {SetTimeOutcome::Cancelled, message};
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))
        return {authorisation == Authorisation::MayPrompt ? SetTimeOutcome::Cancelled : SetTimeOutcome::NotAllowed,
                message};
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
        name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn")) ||
        name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return {SetTimeOutcome::NoService, message};
    return {SetTimeOutcome::Failed, message.isEmpty() ? name : message};
}

// org.freedesktop.timedate1: SetTime(x usec_utc, b relative, b interactive). The service
// adds the time its authorisation took to the time it was given, so an answer that waits
// for a password sets the right time.
class TimedateClockSetter final : public ClockSetter {
public:
    void setSystemTime(const SystemTime& utc, Authorisation authorisation, Answer answer) override
    {
        const QDateTime when(QDate(utc.year, utc.month, utc.day), QTime(utc.hour, utc.minute, utc.second),
                             Qt::UTC);
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!when.isValid() || !bus.isConnected()) {
            answerLater([answer] { answer({SetTimeOutcome::NoService, {}}); });
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("SetTime"));
        const qint64 usecUtc = when.toMSecsSinceEpoch() * 1000;
        const bool relative = false;
        const bool interactive = authorisation == Authorisation::MayPrompt;
        call << QVariant::fromValue(usecUtc) << relative << interactive;
        call.setInteractiveAuthorizationAllowed(interactive);

        // A password dialog may stay up for minutes; the answer is taken when it comes.
        constexpr int AnswerTimeoutMs = 5 * 60 * 1000;
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, AnswerTimeoutMs), QCoreApplication::instance());
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                         [answer, authorisation](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             const QDBusPendingReply<> reply = *w;
                             if (reply.isError())
                                 answer(Classify(reply.error(), authorisation));
                             else
                                 answer({SetTimeOutcome::Set, {}});
                         });
    }

    void askNetworkTimeOn(std::function<void(bool)> answer) override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            answerLater([answer] { answer(false); });
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << Interface << QStringLiteral("NTP");
        constexpr int AnswerTimeoutMs = 10 * 1000;
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, AnswerTimeoutMs), QCoreApplication::instance());
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending, [answer](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            answer(!reply.isError() && reply.value().variant().toBool());
        });
    }
};

ServiceSlot<ClockSetter, NoTimeService> slot;

} // namespace

ClockSetter& clockSetter() { return slot.get(); }

void setClockSetter(std::unique_ptr<ClockSetter> replacement) { slot.set(std::move(replacement)); }

std::unique_ptr<ClockSetter> makeTimedateClockSetter() { return std::make_unique<TimedateClockSetter>(); }

QString RefusalMessage(const SetTimeResult& result)
{
    switch (result.outcome) {
    case SetTimeOutcome::Set:
    case SetTimeOutcome::Cancelled:
        return {};
    case SetTimeOutcome::NetworkTime:
        return QStringLiteral(
            "The computer keeps its own time: network time is on, so the system sets its clock from time servers "
            "itself and does not let programs set it. Nothing needs to be done.\n\n"
            "To have Brinlow set the time instead, turn network time off in the system's date and time settings.");
    case SetTimeOutcome::NotAllowed:
        return QStringLiteral(
            "The time was not set: this account is not allowed to set the computer's clock.\n\n"
            "An administrator can allow it, for instance to the members of one group; the help page shows how.");
    case SetTimeOutcome::NoService:
        return QStringLiteral(
            "The time was not set: this computer has no time service (systemd-timedated) that could set its clock.\n\n"
            "Set the time in the system's own date and time settings, or ask an administrator to install the "
            "time service.");
    case SetTimeOutcome::Failed:
        return QStringLiteral("The time was not set. The time service said: %1").arg(result.detail);
    }
    return {};
}

} // namespace platform
