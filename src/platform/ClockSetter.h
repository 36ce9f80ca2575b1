#pragma once
// Setting the system clock. The only way the program changes the computer's time, and
// only through the desktop's time service (org.freedesktop.timedate1 SetTime on the
// system bus), which asks the user for a password where the system wants one.
//
// Nothing here waits: the request is handed over and the service's answer, which may
// wait for a password, comes back later through a callback on the user-interface thread.
//
// The time service backend is installed by main() alone. Until then the setter answers
// every request with NoService, so no test can ever reach a real time service: tests
// install a recorder or point the program at a mock on a private bus.

#include <QString>
#include <functional>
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

// What became of a request to set the time.
enum class SetTimeOutcome {
    Set,           // the clock now shows the time given
    NetworkTime,   // the system keeps its own time from the network and refuses any other
    NotAllowed,    // this user may not set the time (or not without a password, where none can be asked)
    Cancelled,     // the user dismissed the password dialog
    NoService,     // there is no time service to ask, or the time given does not exist
    Failed,        // the service refused for a reason of its own, given in the detail
};

struct SetTimeResult {
    SetTimeOutcome outcome = SetTimeOutcome::NoService;
    QString detail; // the service's own words, where it gave any
};

class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    using Answer = std::function<void(const SetTimeResult&)>;
    // Hands the new time to the system and returns at once. `answer` runs once, on the
    // user-interface thread, never before this call has returned.
    virtual void setSystemTime(const SystemTime& utc, Authorisation authorisation, Answer answer) = 0;
    // Asks whether the system sets its clock from the network itself (timedated's NTP
    // property). `answer` runs once, later, on the user-interface thread; a service that
    // cannot be asked counts as no.
    virtual void askNetworkTimeOn(std::function<void(bool on)> answer) = 0;
};

ClockSetter& clockSetter();
// nullptr restores the default, which has no time service.
void setClockSetter(std::unique_ptr<ClockSetter> replacement);

// The desktop's time service on the system bus.
std::unique_ptr<ClockSetter> makeTimedateClockSetter();

// What the user is told when a time they asked for was refused; empty where nothing is
// to be said (set, or a password dialog they cancelled themselves).
QString RefusalMessage(const SetTimeResult& result);

} // namespace platform
