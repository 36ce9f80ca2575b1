#pragma once
// Installs itself as the clock setter and keeps every time it is given; it accepts or
// refuses as the test says. Restores the refusing default when it goes.

#include "platform/ClockSetter.h"

#include <memory>
#include <vector>

class RecordingClockSetter {
public:
    RecordingClockSetter()
    {
        auto setter = std::make_unique<Setter>();
        setter_ = setter.get();
        platform::setClockSetter(std::move(setter));
    }
    ~RecordingClockSetter() { platform::setClockSetter(nullptr); }
    RecordingClockSetter(const RecordingClockSetter&) = delete;
    RecordingClockSetter& operator=(const RecordingClockSetter&) = delete;

    const std::vector<platform::SystemTime>& times() const { return setter_->times; }
    void refuse() { setter_->accept = false; }

private:
    struct Setter final : platform::ClockSetter {
        bool setSystemTime(const platform::SystemTime& utc) override
        {
            times.push_back(utc);
            return accept;
        }
        std::vector<platform::SystemTime> times;
        bool accept = true;
    };
    Setter* setter_;
};
