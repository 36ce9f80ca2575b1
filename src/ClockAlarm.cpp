// The alarm's ringing sequence. Once the alarm minute has come, each check (every fourth
// tick) runs one stage: the sound starts quietly, the screen is woken, the clock comes
// back from the tray and to the front, then the volume climbs, until the user reacts at
// the clock. Silencing locks the alarm out for 60 checks, past the alarm minute. From the
// first stage until the alarm is silenced the desktop is asked not to blank the screen.
#include "ClockCore.h"

#include "Options.h"
#include "platform/Desktop.h"
#include "platform/HandlerGuard.h"
#include "sound_unit.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

constexpr std::int32_t SilencedStage = -60;   // checks until the alarm may start again
constexpr std::int32_t StartVolume = 20;      // percent, at stage 1
constexpr std::int32_t SilencedVolume = 50;   // percent, for the sounds that follow
const QString KeepAwakeReason = QStringLiteral("The alarm is ringing");

} // namespace

void TClockCore::AlarmCheck()
{
    // Start only in the alarm minute, with the alarm on and the counter idle.
    const platform::TimeParts alarm = platform::SplitTimeOfDay(ActiveAlarmTime);
    if (AlarmOn && Hour() == alarm.hour && Minute() == alarm.minute && AlarmStage == 0) {
        AlarmStage = 1;
        RingingReports.clear(); // a new ringing reports its errors anew
    }
    // A silenced alarm counts back up; reaching 0 cannot start it in this same check.
    if (AlarmStage < 0)
        ++AlarmStage;
    // A started alarm takes one step per check.
    if (AlarmStage > 0)
        AlarmStep();
    else
        platform::desktop().letScreenSleep(); // the alarm dialog's "Close" also ends a ringing
}

void TClockCore::AlarmStep()
{
    // The sound and the escalation flag count as saved by the alarm dialog. Options that
    // cannot be read leave the sound out, not the stages.
    OptionsRecord options;
    bool optionsRead = true;
    if (const std::optional<QString> error = platform::errorOf([&] { LoadOptions(options); })) {
        ReportOncePerRinging(*error);
        optionsRead = false;
    }
    const bool noEscalate = IsSet(options.NoEscalate);

    // What this stage does. A step that fails (no sound output, a desktop service
    // missing) is reported and the alarm still rises through its stages.
    auto step = [this](auto&& f) {
        if (const std::optional<QString> error = platform::errorOf(f))
            ReportOncePerRinging(*error);
    };
    switch (AlarmStage) {
    case 1:
        step([] { platform::desktop().keepScreenAwake(KeepAwakeReason); });
        if (optionsRead)
            step([&] { sounds->PlaySoundLooped(AlarmSoundFileOf(options), noEscalate ? 0 : StartVolume); });
        break;
    case 2:
        step([this] { WakeDesktop(); });
        break;
    case 3:
        if (OnRestore)
            step(OnRestore); // the same restore as a click on the tray icon
        break;
    case 4:
        if (OnToFront)
            step(OnToFront);
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        if (!noEscalate)
            step([] { sounds->StepMasterVolume(true); });
        break;
    default:
        break;
    }

    // The next stage, and the playback volume climbing with it.
    ++AlarmStage;
    if (AlarmStage > 0 && !noEscalate)
        step([this] { sounds->SetPlaybackVolume(std::min(AlarmStage * 10, 100)); });
}

void TClockCore::ReportOncePerRinging(const QString& text)
{
    if (RingingReports.contains(text))
        return;
    RingingReports.insert(text);
    Report(text);
}

void TClockCore::WakeDesktop()
{
    // Started here and carried on by the desktop's answers and timers: the alarm's next
    // checks do not wait for a screen saver that is slow to answer.
    platform::desktop().wakeScreen();
}

void TClockCore::SilenceAlarm()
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
