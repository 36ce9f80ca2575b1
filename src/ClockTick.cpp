#include "ClockUnit.h"

#include "AnalogueClock.h"
#include "platform/HandlerGuard.h"

#include <QDateTime>
#include <QTimer>

void TClockForm::Timer1Timer()
{
    platform::guarded([this] { Clock1->SetTime(platform::FromQDateTime(QDateTime::currentDateTime())); });
    Timer1->start();
}
