// The moment the kernel's clock-set report is armed for: always ahead of the clock, however
// far the clock has been set, so the report never lies in the past and fires at once.
#include "platform/SystemClockWatch.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr std::int64_t Year = 31556952; // seconds in a Gregorian year, on average
constexpr std::int64_t KernelLatest = INT64_MAX / 1000000000; // 2262, the kernel timers' last second

// Arms a real-time timer as the watch does, for the given absolute second; true when the
// kernel took it and it has not expired.
bool armsAheadOfTheClock(std::int64_t deadline)
{
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return false;
    itimerspec when{};
    when.it_value.tv_sec = time_t(deadline);
    const bool armed = ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
    std::uint64_t expirations = 0;
    const bool pending = ::read(fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN;
    ::close(fd);
    return armed && pending;
}

TEST(ClockWatchDeadline, IsFarAheadOfAnyTimeTheClockCanShow)
{
    struct Case {
        const char* name;
        std::int64_t now;
        std::int64_t atLeastAhead; // seconds
    };
    const Case cases[] = {
        {"1970", 0, 50 * Year},
        {"2026", 1767225600, 50 * Year},
        {"the 32-bit wrap of 2038", 2147483648, 50 * Year},
        {"just before 2200", 7258118399, 50 * Year},
        {"2200", 7258118400, 50 * Year},
        {"2201", 7258118400 + Year, 50 * Year},
        {"the latest time the kernel lets the clock be set (2232)", KernelLatest - 30 * Year, 29 * Year},
        {"a second before the kernel's last", KernelLatest - 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t deadline = platform::ClockWatchDeadline(c.now);
        EXPECT_GE(deadline - c.now, c.atLeastAhead);
        EXPECT_LE(deadline, KernelLatest);
    }
}

TEST(ClockWatchDeadline, TheKernelTakesItAndItHasNotExpired)
{
    // From the clock as it reads now, and at the far end of the range.
    EXPECT_TRUE(armsAheadOfTheClock(platform::ClockWatchDeadline(std::int64_t(std::time(nullptr)))));
    EXPECT_TRUE(armsAheadOfTheClock(platform::ClockWatchDeadline(KernelLatest - 1)));
}

} // namespace
