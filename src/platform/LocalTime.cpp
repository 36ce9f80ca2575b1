#include "platform/LocalTime.h"
#include "platform/ServiceSlot.h"

#include <QDateTime>

namespace platform {

namespace {

class SystemLocalTime final : public LocalTime {
public:
    TDateTime now() override { return FromQDateTime(QDateTime::currentDateTime()); }
};

ServiceSlot<LocalTime, SystemLocalTime> slot;

} // namespace

LocalTime& localTime() { return slot.get(); }

void setLocalTime(std::unique_ptr<LocalTime> replacement) { slot.set(std::move(replacement)); }

TDateTime Now() { return localTime().now(); }

} // namespace platform
