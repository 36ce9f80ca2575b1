#pragma once
// The machine's local date and time, as a day-count date-time. Tests install a clock they
// set, so the tick can be driven through any hour of the day.

#include "platform/DateTime.h"

#include <memory>

namespace platform {

class LocalTime {
public:
    virtual ~LocalTime() = default;
    virtual TDateTime now() = 0;
    // The time now in the zone the last now() found, without looking whether the zone
    // has changed since (on this system a look at the zone is a file system lookup).
    // For the measures within a second; what the face shows comes from now().
    virtual TDateTime nowInLastZone() { return now(); }
};

LocalTime& localTime();
// nullptr restores the system's clock.
void setLocalTime(std::unique_ptr<LocalTime> replacement);

// localTime().now()
TDateTime Now();
// localTime().nowInLastZone()
TDateTime NowInLastZone();

} // namespace platform
