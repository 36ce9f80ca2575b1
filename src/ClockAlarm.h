#pragma once
// TAlarmSequence: the daily alarm, with no widget of its own: the time in force, whether
// it is on, and its ringing sequence. The clock's tick runs its check every fourth tick
// with the hour and minute the face shows; what only a window can do for a ringing alarm
// (bringing the clock back and to the front) it asks for through its signals, and its
// errors go to whoever reports them (errorRaised), each distinct one once per ringing.

#include "platform/DateTime.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

class TAlarmSequence : public QObject {
    Q_OBJECT
public:
    explicit TAlarmSequence(QObject* parent = nullptr);

    platform::TDateTime ActiveAlarmTime = 0.0; // the alarm time in force
    bool AlarmOn = false;                      // the alarm is set
    std::int32_t AlarmStage = 0;               // 0 idle, > 0 ringing (the stage the next check runs)

    void SetAlarmOn(bool on);
    // The time in force, as the options file gives it at start.
    void SetAlarm(platform::TDateTime time);
    // The alarm dialog's "Close": the time and the state it shows come into force as an
    // alarm set anew, which may ring today even where this day's alarm has rung or was
    // silenced. A ringing that is left without a reason (the alarm switched off, another
    // time, or past its minute, by the minute the face shows) ends as a silencing ends it;
    // in the alarm minute with the alarm on it rings on, from the first stage at the next
    // check.
    void CloseSettings(platform::TDateTime time, bool on, std::int64_t faceMinute);
    // One check, at the minute the face shows (local time, counted from the day count's
    // origin, as TClockCore::MinuteOf counts it): starts the ringing in the alarm minute,
    // or late when the alarm minute was passed over since the last check (a resume, a
    // clock set forward) less than an hour ago, once for each calendar day's alarm; takes
    // one stage while it rings; ends a ringing whose reason the dialog's "Close" took away.
    void AlarmCheck(std::int64_t faceMinute);
    // The face shows this minute (every tick, and at the start): an alarm minute shown, or
    // jumped over since the minute shown before, is noted for the next check, which rings
    // it while it is less than an hour late. The first minute of a run starts the look-out.
    void FaceShown(std::int64_t faceMinute);
    void AlarmStep();
    void WakeDesktop();
    // What the user's reaction at the clock does: a ringing alarm stops, and this day's
    // alarm does not ring again.
    void SilenceAlarm();
    // The program ends (Exit, the window's close, the session's end): a ringing ends as a
    // silencing ends it, so the master level goes back before the program goes.
    void EndOfRun();
    // The alarm sounds, or was started and not yet ended by the user.
    bool Ringing() const { return AlarmStage > 0 || RingingOpen; }

signals:
    void alarmOnChanged(bool on);
    // The ringing alarm asks for the clock: a clock put away comes back (as a click on the
    // tray icon brings it), and then comes to the front and takes the keyboard.
    void restoreAsked();
    void toFrontAsked();
    void errorRaised(const QString& text);

private:
    // The ringing alarm's sound: started again whenever it is not heard, the default
    // alarm sound in place of a chosen one that cannot be played. `starting`: the first
    // stage, whose sound cuts off whatever sounds.
    void KeepAlarmSounding(std::int32_t percent, bool starting);
    void AlarmSoundFailed(const QString& file, const QString& error, bool fileAtFault, std::int32_t percent);
    void ReportOncePerRinging(const QString& text);
    // The ringing is over: the sound and the wake-up stop, the screen may blank, the
    // playback volume goes to half unless nothing escalates, and the master level goes
    // back to where the ringing found it.
    void EndRinging(bool noEscalate);
    // The escalation flag as the options give it now; where they cannot be read, as this
    // ringing last read it (none read: nothing escalated). `error`: the read's error.
    bool NoEscalateNow(std::optional<QString>* error = nullptr);
    // The alarm's time of day falls in this minute.
    bool InAlarmMinute(std::int64_t faceMinute) const;

    // What this ringing last read from the options: the escalation flag and the sound.
    std::optional<bool> RingingNoEscalate;
    std::optional<QString> RingingSound;
    bool AlarmFallback = false;   // the chosen sound failed: the default one rings
    QSet<QString> RingingReports; // errors already reported during this ringing
    bool RingingOpen = false;     // a ringing started and not yet ended
    std::optional<std::int64_t> LastShownMinute; // the minute the face showed last
    std::optional<std::int64_t> SeenAlarmMinute; // the alarm minute shown or jumped over
    // The alarm minute (local, from the day count's origin) that last started a ringing:
    // one calendar day's alarm rings once, however the clock is set back or the zone's
    // hour repeated. Forgotten when the user sets the alarm anew.
    std::optional<std::int64_t> StartedAlarmMinute;
    std::optional<std::int64_t> RingingAlarmMinute; // the alarm minute of the ringing now
    // The alarm minute due at this minute: this minute, or one passed over less than an
    // hour ago since the minute shown before.
    std::optional<std::int64_t> DueAlarmMinute(std::int64_t lastShown, std::int64_t faceMinute) const;
};
