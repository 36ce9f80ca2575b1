#pragma once
// The system's millisecond tick count: 32 bits, so it wraps about every 49.7 days.
// Tests can replace the source to put a wrap inside a wait.

#include <cstdint>
#include <functional>

namespace platform {

std::uint32_t TickCount();
// An empty function restores the monotonic clock.
void SetTickSourceForTesting(std::function<std::uint32_t()> source);

} // namespace platform
