#include "platform/LocalTime.h"
#include "platform/ServiceSlot.h"

#include <QDateTime>

#include <algorithm>
#include <ctime>

namespace platform {

namespace {

// Read straight from the C library: this runs several times a second, and the few calls
// it takes cost a fraction of building a QDateTime.
class SystemLocalTime final : public LocalTime {
public:
    TDateTime now() override
    {
        tzset(); // the zone may have been changed while the clock runs
        return nowInLastZone();
    }

    // The C library's localtime_r works in the zone its last tzset() loaded.
    TDateTime nowInLastZone() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        if (!localtime_r(&ts.tv_sec, &local))
            return FromQDateTime(QDateTime::currentDateTime());
        // A leap second (zones that count them) shows as the minute's last second.
        return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                              {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(ts.tv_nsec / 1000000)});
    }
};

ServiceSlot<LocalTime, SystemLocalTime> slot;

} // namespace

LocalTime& localTime() { return slot.get(); }

void setLocalTime(std::unique_ptr<LocalTime> replacement) { slot.set(std::move(replacement)); }

TDateTime Now() { return localTime().now(); }

TDateTime NowInLastZone() { return localTime().nowInLastZone(); }

} // namespace platform
