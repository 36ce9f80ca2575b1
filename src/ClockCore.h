#pragma once
// TClockCore: the clock's duties, with no widget of its own. It owns the one timer that
// drives the face, the ship's bells, the alarm's ringing sequence and the cadence of the
// automatic synchronization, and the state they keep between ticks. Nothing it does waits
// for anything outside it (a box, a person, the network, a desktop service): an error
// raised while a tick runs is reported after the tick has armed the next one.
//
// It tells the window through its signals what to show (faceChanged, alarmOnChanged) and
// what only a window can do for the alarm (restoreAsked, toFrontAsked); the menu and the
// dialogs call its operations and show its state. Its handlers are split over files:
//   ClockCore.cpp   the one-second tick, the bells, the synchronization cadence
//   ClockAlarm.cpp  the alarm's ringing sequence

#include "ClockAlarm.h"
#include "TimeSync.h"
#include "platform/DateTime.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class QTimer;

class TClockCore : public QObject {
    Q_OBJECT
public:
    explicit TClockCore(QObject* parent = nullptr);
    ~TClockCore() override;

    QTimer* Timer1 = nullptr;
    TTimeSync* TimeSync1 = nullptr;
    TAlarmSequence* Alarm = nullptr; // the daily alarm and its ringing

    // State kept between ticks.
    platform::TDateTime FaceTime = 0.0;        // the time the face shows, set by each tick
    bool Silent = false;                       // the bells are not struck
    std::int32_t CheckCounter = 0;             // ticks since the last bell and alarm check
    std::int32_t SyncCounter = 0;              // ticks since the last synchronization check
    std::int64_t StruckHalfHour = -1;          // the minute (MinuteOf) whose bells were struck; -1: none
    std::int64_t FaceSecond = 0;               // the second the face shows, in seconds of the day count
    bool Striking = false;                     // the even bells of a half hour play; the check's rest waits
    std::int64_t Timer1ArmedAt = 0;            // when Timer1 was armed: the wall clock in milliseconds
    std::uint32_t Timer1ArmedTick = 0;         // and the steady tick count

    // The hour, minute and second the face shows.
    int Hour() const;
    int Minute() const;
    int Second() const;
    // A date-time's whole minutes since the day count's origin: one number per minute of
    // the calendar, so a half hour struck is known as that very half hour.
    static std::int64_t MinuteOf(platform::TDateTime value);

    // Arms the first tick and follows the system clock when it is set.
    void Start();

    // Operations for the menu and the dialogs (the alarm's are Alarm's).
    void SetSilent(bool silent);
    // Starts a synchronization and returns at once. Only the runs a check of the tick
    // started or joined move the cadence: one that no server answered brings the next
    // check forward.
    void SyncClock(SyncRequest request = SyncRequest::Automatic);

    // The tick and the bells. Timer1 is armed for the start of the next second;
    // Timer1Due is its timeout, which ticks unless the wait was cut short or measured on
    // a clock that has since been set (then it arms the timer again). SystemClockSet
    // comes when the system clock has been set.
    void Timer1Timer();
    void BellAndAlarmCheck();
    void ArmTimer1();
    void Timer1Due();
    void SystemClockSet();

signals:
    // The face is to show this time.
    void faceChanged(platform::TDateTime time);

private:
    // The bells of one full or half hour (ClockCore.cpp); true while the even bells play
    // to their end, after which EvenBellsEnded carries the check on.
    bool StrikeBells(int hour, int minute);
    void EvenBellsEnded(int minute);
    void BellsFailed(const QString& error);
    void ShowFace();
    void SyncForCadence();
    void SyncDone(bool replied);

    // An error of a duty: reported after the tick when one runs, else at once.
    void Report(const QString& text);

    bool InTick = false;
    QStringList PendingReports;          // errors of the tick that runs, shown after it
    QString BellsFailure;                // the bells' last error, reported once until they play again
    bool StrikeFailed = false;           // the last strike's bells failed
    bool CadenceSyncRunning = false;     // a run a check started or joined has not ended yet
};
