// The alarm's ringing sequence. Once the alarm minute has come (or was jumped over less
// than an hour ago), each check (every fourth tick) runs one stage: the sound starts
// quietly, the screen is woken, the clock comes back from the tray and to the front, then
// the volume climbs, until the user reacts at the clock or closes the alarm dialog with the
// alarm no longer due. Each calendar day's alarm rings once: a silencing holds for that
// day's alarm and no further, whatever the computer did meanwhile (asleep, the clock set
// back, an hour repeated in the autumn).
// From the first stage until the ringing ends the desktop is asked not to blank the
// screen; at its end the volumes the ringing raised go back.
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
#include <utility>

namespace {

constexpr std::int32_t StartVolume = 20;      // percent, at stage 1
constexpr std::int32_t SilencedVolume = 50;   // percent, for the sounds that follow
constexpr std::int32_t MaxVolume = 100;       // percent
const QString KeepAwakeReason = QStringLiteral("The alarm is ringing");
constexpr std::int64_t MinutesPerDay = 24 * 60;
// An alarm minute passed over (a resume, a clock set forward) still rings when the
// check that finds it comes less than this many minutes late.
constexpr std::int64_t LateAlarmMinutes = 60;

} // namespace

TAlarmSequence::TAlarmSequence(QObject* parent) : QObject(parent) {}

void TAlarmSequence::SetAlarmOn(bool on)
{
    if (AlarmOn == on)
        return;
    AlarmOn = on;
    SeenAlarmMinute.reset(); // switched on, it rings from now on, not for a minute gone by
    emit alarmOnChanged(on);
}

void TAlarmSequence::SetAlarm(platform::TDateTime time)
{
    ActiveAlarmTime = time;
    AlarmStage = 0;
    StartedAlarmMinute.reset();
    SeenAlarmMinute.reset();
}

void TAlarmSequence::CloseSettings(platform::TDateTime time, bool on, std::int64_t faceMinute)
{
    ActiveAlarmTime = time;
    SetAlarmOn(on);
    // Only an alarm that is on and due now rings on; any other ringing the user has ended
    // by closing the dialog. The file was just saved, so its escalation flag is current.
    if (Ringing() && !(on && InAlarmMinute(faceMinute)))
        EndRinging(NoEscalateNow());
    AlarmStage = 0;
    StartedAlarmMinute.reset(); // set anew: it may ring today
    SeenAlarmMinute.reset();
}

bool TAlarmSequence::InAlarmMinute(std::int64_t faceMinute) const
{
    const platform::TimeParts alarm = platform::SplitTimeOfDay(ActiveAlarmTime);
    const std::int64_t ofDay = ((faceMinute % MinutesPerDay) + MinutesPerDay) % MinutesPerDay;
    return ofDay == alarm.hour * 60 + alarm.minute;
}

std::optional<std::int64_t> TAlarmSequence::DueAlarmMinute(std::int64_t lastShown, std::int64_t faceMinute) const
{
    // The latest alarm minute up to this one. It is due in its minute, and later when the
    // face last showed a minute before it (the clock jumped over it) less than an hour ago.
    const platform::TimeParts alarm = platform::SplitTimeOfDay(ActiveAlarmTime);
    const std::int64_t since = (((faceMinute - (alarm.hour * 60 + alarm.minute)) % MinutesPerDay) + MinutesPerDay)
                               % MinutesPerDay;
    const std::int64_t alarmMinute = faceMinute - since;
    if (since == 0 || (since < LateAlarmMinutes && lastShown < alarmMinute))
        return alarmMinute;
    return std::nullopt;
}

void TAlarmSequence::FaceShown(std::int64_t faceMinute)
{
    // The first minute shown starts the look-out: an alarm minute before it is not this
    // run's to ring.
    const std::int64_t lastShown = LastShownMinute.value_or(faceMinute - 1);
    LastShownMinute = faceMinute;
    if (lastShown == faceMinute || !AlarmOn)
        return;
    // An alarm minute that a tick between two checks showed, or that the face jumped over,
    // waits for the next check.
    if (const std::optional<std::int64_t> due = DueAlarmMinute(lastShown, faceMinute))
        SeenAlarmMinute = due;
}

void TAlarmSequence::AlarmCheck(std::int64_t faceMinute)
{
    FaceShown(faceMinute);
    // Start in the alarm minute, or late when the face showed it or jumped over it since
    // the last check less than an hour ago, with the alarm on and not ringing, unless this
    // day's alarm has started already (a clock set back, the autumn's repeated hour, a
    // silencing).
    std::optional<std::int64_t> due;
    if (InAlarmMinute(faceMinute))
        due = faceMinute;
    else if (SeenAlarmMinute && faceMinute > *SeenAlarmMinute && faceMinute - *SeenAlarmMinute < LateAlarmMinutes)
        due = SeenAlarmMinute;
    // A ringing that goes on into another alarm minute (not ended over a night) is that
    // day's alarm heard too: a silencing then holds for it.
    if (due && AlarmStage > 0)
        StartedAlarmMinute = RingingAlarmMinute = due;
    if (AlarmOn && due && AlarmStage == 0 && StartedAlarmMinute != due) {
        StartedAlarmMinute = RingingAlarmMinute = due;
        AlarmStage = 1;
        RingingOpen = true;
        // A new ringing reports its errors anew and reads its settings afresh.
        RingingReports.clear();
        RingingNoEscalate.reset();
        RingingSound.reset();
        AlarmFallback = false;
    }
    // A started alarm takes one step per check. One that the dialog's "Close" left ringing
    // in its minute and that did not start afresh has lost its reason: it ends.
    if (AlarmStage > 0) {
        AlarmStep();
    } else if (RingingOpen) {
        std::optional<QString> error;
        EndRinging(NoEscalateNow(&error));
        if (error)
            ReportOncePerRinging(*error);
    }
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

    // The next stage, and the playback volume climbing with it; none where the user ended
    // the ringing while this stage ran.
    if (!RingingOpen)
        return;
    ++AlarmStage;
    if (!noEscalate)
        step([this] { soundPlayer->SetPlaybackVolume(std::min(AlarmStage * 10, MaxVolume)); });
}

void TAlarmSequence::KeepAlarmSounding(std::int32_t percent, bool starting)
{
    // With no options read in this ringing, the alarm that was set still rings: the
    // default sound, at the volume in force.
    const QString file = AlarmFallback || !RingingSound ? DefaultAlarmSoundFile() : *RingingSound;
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

    if (Ringing()) {
        AlarmStage = 0;
        // Also a ringing that the dialog's "Close" let ring on in its minute: silenced, it
        // is this day's alarm heard.
        StartedAlarmMinute = RingingAlarmMinute;
        EndRinging(readError ? RingingNoEscalate.value_or(true) : IsSet(options.NoEscalate));
    }
    if (readError)
        std::rethrow_exception(readError);
}

void TAlarmSequence::EndOfRun()
{
    if (!Ringing())
        return;
    AlarmStage = 0;
    EndRinging(NoEscalateNow());
}

bool TAlarmSequence::NoEscalateNow(std::optional<QString>* error)
{
    OptionsRecord options;
    std::optional<QString> readError = platform::errorOf([&] { LoadOptions(options); });
    const bool noEscalate = readError ? RingingNoEscalate.value_or(true) : IsSet(options.NoEscalate);
    if (error)
        *error = std::move(readError);
    return noEscalate;
}

void TAlarmSequence::EndRinging(bool noEscalate)
{
    RingingOpen = false;
    platform::desktop().stopWaking();
    platform::desktop().letScreenSleep();
    soundPlayer->StopSound();
    if (!noEscalate)
        soundPlayer->SetPlaybackVolume(SilencedVolume);
    soundPlayer->RestoreMasterVolume();
}
