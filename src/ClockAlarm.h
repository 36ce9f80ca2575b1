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
    std::int32_t AlarmStage = 0;               // 0 idle, > 0 ringing (next stage), < 0 silenced

    void SetAlarmOn(bool on);
    // The alarm dialog's "Close": the new time in force, and an alarm silenced or ringing
    // starts afresh.
    void SetAlarm(platform::TDateTime time);
    // One check, at the hour and minute the face shows: starts the ringing in the alarm
    // minute, takes one stage while it rings, counts a silenced alarm back up.
    void AlarmCheck(int hour, int minute);
    void AlarmStep();
    void WakeDesktop();
    // What the user's reaction at the clock does: a ringing alarm stops.
    void SilenceAlarm();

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

    // What this ringing last read from the options: the escalation flag and the sound.
    std::optional<bool> RingingNoEscalate;
    std::optional<QString> RingingSound;
    bool AlarmFallback = false;   // the chosen sound failed: the default one rings
    QSet<QString> RingingReports; // errors already reported during this ringing
};
