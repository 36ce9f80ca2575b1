#pragma once
// A stand-in for the synchronization, so tests can count the tick's cadence with either
// outcome of SyncClock. An empty function goes back to TClockForm::SyncClock.

#include <functional>

void SetSyncClockForTesting(std::function<bool()> sync);
