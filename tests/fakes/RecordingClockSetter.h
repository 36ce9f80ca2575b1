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
    // Whether each request let the system ask for a password, in the order of times().
    const std::vector<platform::Authorisation>& authorisations() const { return setter_->authorisations; }
    void refuse() { setter_->accept = false; }

private:
    struct Setter final : platform::ClockSetter {
        bool setSystemTime(const platform::SystemTime& utc, platform::Authorisation authorisation) override
        {
            times.push_back(utc);
            authorisations.push_back(authorisation);
            return accept;
        }
        std::vector<platform::SystemTime> times;
        std::vector<platform::Authorisation> authorisations;
        bool accept = true;
    };
    Setter* setter_;
};
