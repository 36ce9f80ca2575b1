// The alarm's ringing sequence. (Placeholder until the alarm lands: nothing rings yet.)
#include "ClockUnit.h"

void TClockForm::AlarmCheck() {}
void TClockForm::SilenceAlarm() {}
