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
};

LocalTime& localTime();
// nullptr restores the system's clock.
void setLocalTime(std::unique_ptr<LocalTime> replacement);

// localTime().now()
TDateTime Now();

} // namespace platform
