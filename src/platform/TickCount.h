#pragma once
// The system's millisecond tick count: 32 bits, so it wraps about every 49.7 days.
// Tests install a source of their own to put a wrap inside a wait.

#include <cstdint>
#include <memory>

namespace platform {

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::uint32_t ticks() = 0;
};

TickSource& tickSource();
// nullptr restores the monotonic clock.
void setTickSource(std::unique_ptr<TickSource> replacement);

// tickSource().ticks()
std::uint32_t TickCount();

} // namespace platform
