#pragma once
// The machine's local date and time, as a day-count date-time. Tests replace the source
// with a clock they set, so the tick can be driven through any hour of the day.

#include "platform/DateTime.h"

#include <functional>

namespace platform {

TDateTime Now();
// An empty function goes back to the system's clock.
void SetNowForTesting(std::function<TDateTime()> source);

} // namespace platform
