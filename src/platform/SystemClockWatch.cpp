#include "platform/SystemClockWatch.h"
#include "platform/ServiceSlot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

// The kernel keeps a timer's time as 64-bit nanoseconds: its last whole second.
constexpr std::int64_t KernelLatest = INT64_MAX / 1000000000;
constexpr std::int64_t Century = std::int64_t(100) * 36524 * 86400;

class KernelClockWatch final : public SystemClockWatch {
public:
    ~KernelClockWatch() override
    {
        delete notifier_.data();
        if (fd_ >= 0)
            ::close(fd_);
    }

    void watch(std::function<void()> changed) override
    {
        changed_ = std::move(changed);
        if (fd_ >= 0 || !changed_)
            return;
        fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0 || !arm()) {
            // Without the kernel's report the tick still finds a changed clock when it
            // next wakes.
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            return;
        }
        // Owned by the application, so it goes before the event loop's machinery does.
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { fire(); });
    }

private:
    // An absolute timer on the real-time clock that does not expire, armed to be
    // cancelled when the clock is set: reading it then fails with ECANCELED.
    bool arm()
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        itimerspec when{};
        when.it_value.tv_sec = time_t(ClockWatchDeadline(now.tv_sec));
        return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
    }

    void fire()
    {
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        if (n < 0 && errno == EAGAIN)
            return; // nothing happened after all
        // Cancelled (the clock was set) or, after a clock set beyond the deadline,
        // expired: either way the timer is armed again, from the clock's new time, for
        // the next change.
        arm();
        if (changed_)
            changed_();
    }

    int fd_ = -1;
    QPointer<QSocketNotifier> notifier_;
    std::function<void()> changed_;
};

ServiceSlot<SystemClockWatch, KernelClockWatch> slot;

} // namespace

std::int64_t ClockWatchDeadline(std::int64_t now)
{
    if (now >= KernelLatest - Century)
        return KernelLatest; // later than the kernel lets the clock be set
    return std::max<std::int64_t>(now, 0) + Century;
}

SystemClockWatch& systemClockWatch() { return slot.get(); }

void setSystemClockWatch(std::unique_ptr<SystemClockWatch> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
