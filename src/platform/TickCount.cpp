/*
 * Milliseconds of the monotonic clock, read through a replaceable source that TickCount asks on
 * each call.
 */
#include "platform/TickCount.h"
#include "platform/ServiceSlot.h"

#include <ctime>

namespace platform {

namespace {

class MonotonicTicks final : public TickSource {
public:
    std::uint32_t ticks() override
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Summed in 64 bits, then cut to the low 32: 4294967 s and 296 ms give 0.
        return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
    }
};

ServiceSlot<TickSource, MonotonicTicks> slot;

} // namespace

TickSource& tickSource() { return slot.get(); }

void setTickSource(std::unique_ptr<TickSource> replacement) { slot.set(std::move(replacement)); }

std::uint32_t TickCount() { return tickSource().ticks(); }

} // namespace platform
