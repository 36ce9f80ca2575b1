#pragma once
// Tells when the system clock has been set: by hand, by a synchronization, or as the
// machine resumes from suspend. The tick uses it to move its next tick to the new second
// at once instead of waiting out a period measured on the old clock.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class SystemClockWatch {
public:
    virtual ~SystemClockWatch() = default;
    // `changed` runs on the user-interface thread, from the event loop, after each
    // change. A new call replaces the function; an empty one stops the calls.
    virtual void watch(std::function<void()> changed) = 0;
};

// The kernel's report is a timer on the real-time clock that is never meant to expire,
// armed for this moment (seconds since 1970) when the clock reads `now`: a century ahead,
// and never beyond the latest moment the kernel's timers can hold (in 2262). It is after
// `now` for every time the real-time clock can show, so a timer armed again after the
// clock was set never lies in the past.
std::int64_t ClockWatchDeadline(std::int64_t now);

// By default the kernel's own report (a real-time timerfd that is cancelled whenever the
// clock is set); tests install one they fire themselves.
SystemClockWatch& systemClockWatch();
void setSystemClockWatch(std::unique_ptr<SystemClockWatch> replacement); // nullptr: the kernel's

} // namespace platform
