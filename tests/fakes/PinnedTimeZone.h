#pragma once
// Pins the process's time zone (TZ and tzset) for the fixture's lifetime, then restores
// whatever was there.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~PinnedTimeZone()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};
