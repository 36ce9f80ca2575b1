// The one-second tick and the ship's bells.
#include "ClockUnit.h"

#include "AnalogueClock.h"
#include "Options.h"
#include "common_unit.h"
#include "platform/HandlerGuard.h"
#include "platform/LocalTime.h"
#include "sound_unit.h"

#include <QAction>
#include <QTimer>

namespace {

constexpr std::int32_t ChecksAfter = 3;              // the bells and alarm are checked every fourth tick
constexpr std::int32_t SyncAfter = 28800;            // about eight hours of ticks between synchronizations
constexpr std::int32_t SyncCounterAfterNoReply = 25200; // no server answered: try again in about an hour

// The bells of each row of a four-hour watch, by hour modulo 4: the even number of
// strokes played before a half hour's single stroke. Row 0 is eight bells at the full
// hour and one bell alone at the half.
const char* const EvenBells[] = {"eightbells.wav", "twobells.wav", "fourbells.wav", "sixbells.wav"};
const char* const OneBell = "onebell.wav";

} // namespace

void TClockForm::Timer1Timer()
{
    Timer1->stop();
    // An error abandons the rest of this tick; the face stands still while it is
    // reported, and the next tick comes all the same.
    platform::guarded([this] {
        Clock1->SetTime(platform::Now());

        if (++CheckCounter > ChecksAfter) {
            BellAndAlarmCheck();
            CheckCounter = 0;
        }

        if (++SyncCounter > SyncAfter) {
            SyncCounter = 0;
            OptionsRecord options;
            LoadOptions(options); // read now, so a change in the dialog is taken up
            if (IsSet(options.AutoSyncOn)) {
                if (!SyncClock())
                    SyncCounter = SyncCounterAfterNoReply;
            }
        }
    });
    Timer1->start();
}

void TClockForm::BellAndAlarmCheck()
{
    const int minute = Clock1->Minute();
    const int hour = Clock1->Hour();
    if (minute != 0 && minute != 30) {
        BellsStruck = false;
    } else if (!BellsStruck) {
        // Set before striking: a strike that fails is not tried again this minute.
        BellsStruck = true;
        if (!Silent1->isChecked())
            StrikeBells(hour, minute);
    }
    AlarmCheck();
}

void TClockForm::StrikeBells(int hour, int minute)
{
    const QString folder = AppFolder();
    const int row = hour % 4;
    if (row == 0) {
        sounds->PlaySoundOnce(folder + QLatin1String(minute == 0 ? EvenBells[0] : OneBell));
        return;
    }
    // Played to its end, so that a half hour's single stroke follows instead of cutting
    // it off.
    sounds->PlaySoundToEnd(folder + QLatin1String(EvenBells[row]));
    if (minute == 30)
        sounds->PlaySoundOnce(folder + QLatin1String(OneBell));
}
