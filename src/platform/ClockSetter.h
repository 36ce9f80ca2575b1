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

// Whether the system may ask the user to prove the right to set the time (a password
// dialog of the desktop). Only a request the user made may bring up such a dialog.
enum class Authorisation { NoPrompt, MayPrompt };

class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Hands the new time to the system and returns at once: the system's answer, which
    // may wait for a password, is not waited for, and a refusal changes nothing. False
    // when the request could not be made at all (no time service to ask, a time that
    // does not exist).
    virtual bool setSystemTime(const SystemTime& utc, Authorisation authorisation) = 0;
};

ClockSetter& clockSetter();
// nullptr restores the default, which refuses.
void setClockSetter(std::unique_ptr<ClockSetter> replacement);

// The desktop's time service on the system bus.
std::unique_ptr<ClockSetter> makeTimedateClockSetter();

} // namespace platform
