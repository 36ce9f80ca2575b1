// The alarm's ringing sequence. Once the alarm minute has come, each check (every fourth
// tick) runs one stage: the sound starts quietly, the screen is woken, the clock comes
// back from the tray and to the front, then the volume climbs, until the user reacts at
// the clock. Silencing locks the alarm out for 60 checks, past the alarm minute. From the
// first stage until the alarm is silenced the desktop is asked not to blank the screen.
// The sound is started at the first stage and again at each check that finds it not
// sounding (the output could not be opened or went away), and a chosen sound that cannot
// be played gives way to the default alarm sound: a ringing alarm is heard whenever the
// machine can play anything.
#include "ClockAlarm.h"

#include "Options.h"
#include "platform/Desktop.h"
#include "platform/HandlerGuard.h"
#include "SoundPlayer.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

constexpr std::int32_t SilencedStage = -60;   // checks until the alarm may start again
constexpr std::int32_t StartVolume = 20;      // percent, at stage 1
constexpr std::int32_t SilencedVolume = 50;   // percent, for the sounds that follow
constexpr std::int32_t MaxVolume = 100;       // percent
const QString KeepAwakeReason = QStringLiteral("The alarm is ringing");

} // namespace

TAlarmSequence::TAlarmSequence(QObject* parent) : QObject(parent) {}

void TAlarmSequence::SetAlarmOn(bool on)
{
    if (AlarmOn == on)
        return;
    AlarmOn = on;
    emit alarmOnChanged(on);
}

void TAlarmSequence::SetAlarm(platform::TDateTime time)
{
    ActiveAlarmTime = time;
    AlarmStage = 0;
}

void TAlarmSequence::AlarmCheck(int hour, int minute)
{
    // Start only in the alarm minute, with the alarm on and the counter idle.
    const platform::TimeParts alarm = platform::SplitTimeOfDay(ActiveAlarmTime);
    if (AlarmOn && hour == alarm.hour && minute == alarm.minute && AlarmStage == 0) {
        AlarmStage = 1;
        // A new ringing reports its errors anew and reads its settings afresh.
        RingingReports.clear();
        RingingNoEscalate.reset();
        RingingSound.reset();
        AlarmFallback = false;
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

void TAlarmSequence::AlarmStep()
{
    // The sound and the escalation flag count as saved by the alarm dialog. Options that
    // cannot be read leave every volume as it is: the flag last read in this ringing
    // holds, and with none read nothing escalates. The stages go on either way.
    OptionsRecord options;
    if (const std::optional<QString> error = platform::errorOf([&] { LoadOptions(options); })) {
        ReportOncePerRinging(*error);
    } else {
        RingingNoEscalate = IsSet(options.NoEscalate);
        const QString sound = AlarmSoundFileOf(options);
        if (RingingSound != sound)
            AlarmFallback = false; // a new choice is tried first
        RingingSound = sound;
    }
    const bool noEscalate = RingingNoEscalate.value_or(true);

    // What this stage does. A step that fails (no sound output, a desktop service
    // missing) is reported and the alarm still rises through its stages.
    auto step = [this](auto&& f) {
        if (const std::optional<QString> error = platform::errorOf(f))
            ReportOncePerRinging(*error);
    };
    switch (AlarmStage) {
    case 1:
        step([] { platform::desktop().keepScreenAwake(KeepAwakeReason); });
        break;
    case 2:
        step([this] { WakeDesktop(); });
        break;
    case 3:
        emit restoreAsked();
        break;
    case 4:
        emit toFrontAsked();
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        if (!noEscalate)
            step([] { soundPlayer->StepMasterVolume(true); });
        break;
    default:
        break;
    }

    // The sound, started at the volume this stage leaves (20 % at the first), or at the
    // volume in force when nothing escalates.
    const std::int32_t stageVolume = std::min((AlarmStage + 1) * 10, MaxVolume);
    step([&] { KeepAlarmSounding(noEscalate ? 0 : stageVolume, AlarmStage == 1); });

    // The next stage, and the playback volume climbing with it.
    ++AlarmStage;
    if (AlarmStage > 0 && !noEscalate)
        step([this] { soundPlayer->SetPlaybackVolume(std::min(AlarmStage * 10, MaxVolume)); });
}

void TAlarmSequence::KeepAlarmSounding(std::int32_t percent, bool starting)
{
    if (!RingingSound)
        return; // no options read yet in this ringing: no sound is known
    const QString file = AlarmFallback ? DefaultAlarmSoundFile() : *RingingSound;
    // "No Sound" chosen: the alarm rings silently. A sound still sounding goes on; once
    // it rings, so does a bell's first pass: the alarm comes back at the check after it.
    if (file.isEmpty() || soundPlayer->IsPlaying(file) || (!starting && soundPlayer->SoundingOnce()))
        return;
    const auto failed = [this, file, percent](const QString& error, bool fileAtFault) {
        AlarmSoundFailed(file, error, fileAtFault, percent);
    };
    if (!soundPlayer->PlaySoundLooped(file, percent, failed))
        AlarmSoundFailed(file, QStringLiteral("The alarm sound was not found: %1").arg(file), true, percent);
}

void TAlarmSequence::AlarmSoundFailed(const QString& file, const QString& error, bool fileAtFault, std::int32_t percent)
{
    // A chosen sound that cannot be played (moved, deleted, unreadable, no sound): the
    // default alarm sound rings in its place for the rest of this ringing. An output that
    // fails is tried again at the next check.
    if (fileAtFault && AlarmStage > 0 && !AlarmFallback && file != DefaultAlarmSoundFile()) {
        AlarmFallback = true;
        ReportOncePerRinging(error + QStringLiteral("\nThe default alarm sound rings instead."));
        KeepAlarmSounding(percent, true);
        return;
    }
    ReportOncePerRinging(error);
}

void TAlarmSequence::ReportOncePerRinging(const QString& text)
{
    if (RingingReports.contains(text))
        return;
    RingingReports.insert(text);
    emit errorRaised(text);
}

void TAlarmSequence::WakeDesktop()
{
    // Started here and carried on by the desktop's answers and timers: the alarm's next
    // checks do not wait for a screen saver that is slow to answer.
    platform::desktop().wakeScreen();
}

void TAlarmSequence::SilenceAlarm()
{
    // A ringing alarm must always be silenceable: when the options cannot be read, it is
    // silenced all the same, the volume reset going by the escalation flag last read in
    // this ringing (none read: no reset), and the read error is reported afterwards.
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
        soundPlayer->StopSound();
        const bool noEscalate = readError ? RingingNoEscalate.value_or(true) : IsSet(options.NoEscalate);
        if (!noEscalate)
            soundPlayer->SetPlaybackVolume(SilencedVolume);
    }
    if (readError)
        std::rethrow_exception(readError);
}
