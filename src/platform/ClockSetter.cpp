#include "platform/ClockSetter.h"
#include "platform/ServiceSlot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QEventLoop>

namespace platform {

namespace {

class RefusingClockSetter final : public ClockSetter {
public:
    bool setSystemTime(const SystemTime&) override { return false; }
};

// org.freedesktop.timedate1: SetTime(x usec_utc, b relative, b interactive). It refuses
// while automatic network time is on, for a caller the policy does not allow, and when
// the service is not there at all.
class TimedateClockSetter final : public ClockSetter {
public:
    bool setSystemTime(const SystemTime& utc) override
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
        const bool interactive = true; // the desktop may ask for a password
        call << QVariant::fromValue(usecUtc) << relative << interactive;
        call.setInteractiveAuthorizationAllowed(true);

        // The password dialog may stay up for a while; the windows keep painting meanwhile.
        constexpr int AnswerTimeoutMs = 5 * 60 * 1000;
        QDBusPendingCallWatcher watcher(bus.asyncCall(call, AnswerTimeoutMs));
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!watcher.isFinished())
            loop.exec();
        return !watcher.isError();
    }
};

ServiceSlot<ClockSetter, RefusingClockSetter> slot;

} // namespace

ClockSetter& clockSetter() { return slot.get(); }

void setClockSetter(std::unique_ptr<ClockSetter> replacement) { slot.set(std::move(replacement)); }

std::unique_ptr<ClockSetter> makeTimedateClockSetter() { return std::make_unique<TimedateClockSetter>(); }

} // namespace platform
