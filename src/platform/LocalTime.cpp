#include "platform/LocalTime.h"

#include <QDateTime>

namespace platform {

namespace {
std::function<TDateTime()>& source()
{
    static std::function<TDateTime()> instance;
    return instance;
}
} // namespace

TDateTime Now()
{
    if (source())
        return source()();
    return FromQDateTime(QDateTime::currentDateTime());
}

void SetNowForTesting(std::function<TDateTime()> source_) { source() = std::move(source_); }

} // namespace platform
