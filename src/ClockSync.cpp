// Synchronization with a time server. (Placeholder until synchronization lands.)
#include "ClockUnit.h"

bool TClockForm::SyncClock() { return false; }
