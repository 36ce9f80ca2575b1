#include "platform/ClockSetter.h"
#include "platform/ServiceSlot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>

namespace platform {

namespace {

class RefusingClockSetter final : public ClockSetter {
public:
    bool setSystemTime(const SystemTime&, Authorisation) override { return false; }
};

// org.freedesktop.timedate1: SetTime(x usec_utc, b relative, b interactive). It refuses
// while automatic network time is on, for a caller the policy does not allow, and when
// the service is not there at all. The service adds the time its authorisation took to
// the time it was given, so an answer that waits for a password sets the right time.
class TimedateClockSetter final : public ClockSetter {
public:
    bool setSystemTime(const SystemTime& utc, Authorisation authorisation) override
    {
        const QDateTime when(QDate(utc.year, utc.month, utc.day), QTime(utc.hour, utc.minute, utc.second),
                             Qt::UTC);
        if (!when.isValid())
            return false;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return false;

        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
            QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
        const qint64 usecUtc = when.toMSecsSinceEpoch() * 1000;
        const bool relative = false;
        const bool interactive = authorisation == Authorisation::MayPrompt;
        call << QVariant::fromValue(usecUtc) << relative << interactive;
        call.setInteractiveAuthorizationAllowed(interactive);

        // The answer is left to come in its own time: a password dialog may stay up for
        // minutes, and the clock must go on ticking meanwhile. Nothing is done with it.
        constexpr int AnswerTimeoutMs = 5 * 60 * 1000;
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, AnswerTimeoutMs), QCoreApplication::instance());
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending, &QObject::deleteLater);
        return true;
    }
};

ServiceSlot<ClockSetter, RefusingClockSetter> slot;

} // namespace

ClockSetter& clockSetter() { return slot.get(); }

void setClockSetter(std::unique_ptr<ClockSetter> replacement) { slot.set(std::move(replacement)); }

std::unique_ptr<ClockSetter> makeTimedateClockSetter() { return std::make_unique<TimedateClockSetter>(); }

} // namespace platform
