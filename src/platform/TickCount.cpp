#include "platform/TickCount.h"

#include <ctime>

namespace platform {

namespace {
std::function<std::uint32_t()>& source()
{
    static std::function<std::uint32_t()> instance;
    return instance;
}
} // namespace

std::uint32_t TickCount()
{
    if (source())
        return source()();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
}

void SetTickSourceForTesting(std::function<std::uint32_t()> source_) { source() = std::move(source_); }

} // namespace platform
