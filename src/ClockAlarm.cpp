// The alarm's ringing sequence. Once the alarm minute has come, each check (every fourth
// tick) runs one stage: the sound starts quietly, the screen is woken, the clock comes
// back from the tray and to the front, then the volume climbs, until the user reacts at
// the clock. Silencing locks the alarm out for 60 checks, past the alarm minute. From the
// first stage until the alarm is silenced the desktop is asked not to blank the screen.
#include "ClockUnit.h"

#include "AnalogueClock.h"
#include "Options.h"
#include "common_unit.h"
#include "platform/Desktop.h"
#include "sound_unit.h"

#include <QAction>
#include <exception>

namespace {

constexpr std::int32_t SilencedStage = -60;   // checks until the alarm may start again
constexpr std::int32_t StartVolume = 20;      // percent, at stage 1
constexpr std::int32_t SilencedVolume = 50;   // percent, for the sounds that follow
const QString KeepAwakeReason = QStringLiteral("The alarm is ringing");

} // namespace

void TClockForm::AlarmCheck()
{
    // Start only in the alarm minute, with the alarm on and the counter idle.
    const platform::TimeParts alarm = platform::SplitTimeOfDay(ActiveAlarmTime);
    if (AlarmSet1->isChecked() && Clock1->Hour() == alarm.hour && Clock1->Minute() == alarm.minute && AlarmStage == 0)
        AlarmStage = 1;
    // A silenced alarm counts back up; reaching 0 cannot start it in this same check.
    if (AlarmStage < 0)
        ++AlarmStage;
    // A started alarm takes one step per check.
    if (AlarmStage > 0)
        AlarmStep();
    else
        platform::desktop().letScreenSleep(); // the alarm dialog's "Close" also ends a ringing
}

void TClockForm::AlarmStep()
{
    // The sound and the escalation flag count as saved by the alarm dialog.
    OptionsRecord options;
    LoadOptions(options);
    const bool noEscalate = IsSet(options.NoEscalate);

    // What this stage does.
    switch (AlarmStage) {
    case 1:
        platform::desktop().keepScreenAwake(KeepAwakeReason);
        sounds->PlaySoundLooped(AlarmSoundFileOf(options), noEscalate ? 0 : StartVolume);
        break;
    case 2:
        WakeDesktop();
        break;
    case 3:
        TrayIcon1Click(); // the same restore as a click on the tray icon
        break;
    case 4:
        raise();
        activateWindow();
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        if (!noEscalate)
            sounds->StepMasterVolume(true);
        break;
    default:
        break;
    }

    // The next stage, and the playback volume climbing with it.
    ++AlarmStage;
    if (AlarmStage > 0 && !noEscalate)
        sounds->SetPlaybackVolume(std::min(AlarmStage * 10, 100));
}

void TClockForm::WakeDesktop()
{
    // Started here and carried on by the desktop's answers and timers: the alarm's next
    // checks do not wait for a screen saver that is slow to answer.
    platform::desktop().wakeScreen();
}

void TClockForm::SilenceAlarm()
{
    // A ringing alarm must always be silenceable: when the options cannot be read, it is
    // silenced all the same, only the volume reset (which needs the escalation flag) is
    // skipped, and the read error is reported afterwards.
    OptionsRecord options;
    std::exception_ptr readError;
    try {
        LoadOptions(options);
    } catch (...) {
        readError = std::current_exception();
    }

    if (AlarmStage > 0) {
        AlarmStage = SilencedStage;
        platform::desktop().stopWaking();
        platform::desktop().letScreenSleep();
        sounds->StopSound();
        if (!readError && !IsSet(options.NoEscalate))
            sounds->SetPlaybackVolume(SilencedVolume);
    }
    if (readError)
        std::rethrow_exception(readError);
}
