#pragma once
// The program's two clocks under the test's control, each installed for the holder's
// lifetime and the system's own restored when it goes: the local time the tick shows,
// read from a variable the test sets, and the millisecond tick count that waits measure,
// computed by a function the test gives.

#include "platform/LocalTime.h"
#include "platform/TickCount.h"

#include <cstdint>
#include <functional>
#include <memory>

class LocalTimeFrom {
public:
    explicit LocalTimeFrom(const platform::TDateTime& now)
    {
        platform::setLocalTime(std::make_unique<Backend>(now));
    }
    ~LocalTimeFrom() { platform::setLocalTime(nullptr); }
    LocalTimeFrom(const LocalTimeFrom&) = delete;
    LocalTimeFrom& operator=(const LocalTimeFrom&) = delete;

private:
    class Backend final : public platform::LocalTime {
    public:
        explicit Backend(const platform::TDateTime& now) : now_(now) {}
        platform::TDateTime now() override { return now_; }

    private:
        const platform::TDateTime& now_;
    };
};

class TickCountFrom {
public:
    explicit TickCountFrom(std::function<std::uint32_t()> ticks)
    {
        platform::setTickSource(std::make_unique<Backend>(std::move(ticks)));
    }
    ~TickCountFrom() { platform::setTickSource(nullptr); }
    TickCountFrom(const TickCountFrom&) = delete;
    TickCountFrom& operator=(const TickCountFrom&) = delete;

private:
    class Backend final : public platform::TickSource {
    public:
        explicit Backend(std::function<std::uint32_t()> ticks) : ticks_(std::move(ticks)) {}
        std::uint32_t ticks() override { return ticks_(); }

    private:
        std::function<std::uint32_t()> ticks_;
    };
};
