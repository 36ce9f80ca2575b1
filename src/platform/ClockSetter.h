#pragma once
// Setting the system clock. The only way the program changes the computer's time, and
// only through the desktop's time service (org.freedesktop.timedate1 SetTime on the
// system bus), which asks the user for a password where the system wants one.
//
// The time service backend is installed by main() alone. Until then the setter refuses
// every time, so no test can ever reach a real time service: tests install a recorder.

#include <memory>

namespace platform {

// A moment in UTC, to the whole second.
struct SystemTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const SystemTime&) const = default;
};

class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // True when the system took the new time; false when it refused or could not be asked.
    // Events are dispatched while the answer is awaited, so the windows keep painting.
    virtual bool setSystemTime(const SystemTime& utc) = 0;
};

ClockSetter& clockSetter();
// nullptr restores the default, which refuses.
void setClockSetter(std::unique_ptr<ClockSetter> replacement);

// The desktop's time service on the system bus.
std::unique_ptr<ClockSetter> makeTimedateClockSetter();

} // namespace platform
