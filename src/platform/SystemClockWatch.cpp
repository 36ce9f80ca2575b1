#include "platform/SystemClockWatch.h"
#include "platform/ServiceSlot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

// An absolute timer on the real-time clock that never expires (1 January 2200), armed to
// be cancelled when the clock is set: reading it then fails with ECANCELED. Far enough
// ahead never to fire, near enough that a clock set years off cannot wrap it.
constexpr time_t FarAhead = 7258118400;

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
    bool arm()
    {
        itimerspec when{};
        when.it_value.tv_sec = FarAhead;
        return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
    }

    void fire()
    {
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        if (n < 0 && errno == EAGAIN)
            return; // nothing happened after all
        // Cancelled (the clock was set) or, after a clock set beyond the far date,
        // expired: either way the timer is armed again for the next change.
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

SystemClockWatch& systemClockWatch() { return slot.get(); }

void setSystemClockWatch(std::unique_ptr<SystemClockWatch> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
