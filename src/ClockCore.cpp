// The one-second tick, the ship's bells and the cadence of the automatic synchronization.
#include "ClockCore.h"

#include "Options.h"
#include "TimeSync.h"
#include "common_unit.h"
#include "platform/Desktop.h"
#include "platform/HandlerGuard.h"
#include "platform/LocalTime.h"
#include "platform/SystemClockWatch.h"
#include "platform/TickCount.h"
#include "SoundPlayer.h"

#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

constexpr std::int32_t ChecksAfter = 3;              // the bells and alarm are checked every fourth tick
constexpr std::int32_t SyncAfter = 28800;            // about eight hours of ticks between synchronizations
constexpr std::int32_t SyncCounterAfterNoReply = 25200; // no server answered: try again in about an hour
constexpr std::int32_t FirstSyncCounter = 28780;        // the first check comes on the 21st tick

// Ticks come this many milliseconds after a second begins, so that the time read then is
// surely of the new second, and the face changes as the second does.
constexpr std::int64_t TickMargin = 5;
// Over one wait the wall clock and the steady clock may part by this much before the wall
// clock counts as set (they are read a moment apart, each to the millisecond).
constexpr std::int64_t ClockSetTolerance = 20;
// After a set clock a wake this soon after a second began is still on time.
constexpr std::int64_t OnTheSecond = 50;

// The bells of each row of a four-hour watch, by hour modulo 4: the even number of
// strokes played before a half hour's single stroke. Row 0 is eight bells at the full
// hour and one bell alone at the half.
const char* const EvenBells[] = {"eightbells.wav", "twobells.wav", "fourbells.wav", "sixbells.wav"};
const char* const OneBell = "onebell.wav";

// A date-time as whole milliseconds, and the second it falls in.
std::int64_t MillisecondsOf(platform::TDateTime value) { return std::llround(value * platform::MSecsPerDay); }
std::int64_t SecondOf(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }
std::int64_t IntoSecond(std::int64_t ms) { return ms - SecondOf(ms) * 1000; }

// The wall clock and the steady clock read together: a pair whose steady reads before and
// after the wall clock's lie further apart (the thread was held up between them) is read
// again, so a busy machine is not taken for a clock that was set. The wall clock is read
// in the zone the face's last read found: a change of zone is seen by the face's own read
// at the next tick, and these reads, two a second, spare the look at the zone.
struct Clocks {
    std::int64_t wall;
    std::uint32_t steady;
};
Clocks ReadClocks()
{
    constexpr std::uint32_t LongestGapMs = 2; // between the two steady reads around the wall clock's
    constexpr int Tries = 5;
    Clocks clocks{};
    for (int i = 0; i < Tries; ++i) {
        const std::uint32_t before = platform::TickCount();
        clocks.wall = MillisecondsOf(platform::NowInLastZone());
        clocks.steady = platform::TickCount();
        if (clocks.steady - before <= LongestGapMs)
            break;
    }
    return clocks;
}

} // namespace

TClockCore::TClockCore(QObject* parent) : QObject(parent)
{
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true); // switched off while a tick runs, on again after it
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Due(); });

    TimeSync1 = new TTimeSync(this);
    TimeSync1->OnSyncDone = [this](bool replied) { SyncDone(replied); };

    Alarm = new TAlarmSequence(this);
    connect(Alarm, &TAlarmSequence::errorRaised, this, &TClockCore::Report);

    // The first synchronization check comes soon after start-up.
    SyncCounter = FirstSyncCounter;
}

TClockCore::~TClockCore() { platform::systemClockWatch().watch({}); }

void TClockCore::Start()
{
    platform::systemClockWatch().watch([this] { SystemClockSet(); });
    // The alarm looks out from the start, also where the computer sleeps before the first
    // tick.
    platform::guarded([this] { Alarm->FaceShown(MinuteOf(platform::Now())); });
    ArmTimer1();
}

std::int64_t TClockCore::MinuteOf(platform::TDateTime value)
{
    const std::int64_t ms = MillisecondsOf(value);
    return ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
}

int TClockCore::Hour() const { return int(((MinuteOf(FaceTime) / 60) % 24 + 24) % 24); }

int TClockCore::Minute() const { return int((MinuteOf(FaceTime) % 60 + 60) % 60); }

int TClockCore::Second() const { return int(FaceSecond - MinuteOf(FaceTime) * 60); }

void TClockCore::Report(const QString& text)
{
    if (InTick)
        PendingReports << text;
    else
        platform::reportError(text);
}

void TClockCore::ShowFace()
{
    emit faceChanged(FaceTime);
}

void TClockCore::Timer1Timer()
{
    Timer1->stop();
    // Each duty goes on when another fails; the errors are shown once the next tick is
    // armed, in boxes that stop nothing.
    InTick = true;
    auto duty = [this](auto&& f) {
        if (const std::optional<QString> error = platform::errorOf(f))
            PendingReports << *error;
    };
    duty([this] {
        FaceTime = platform::Now();
        FaceSecond = SecondOf(MillisecondsOf(FaceTime));
        ShowFace();
    });
    Alarm->FaceShown(MinuteOf(FaceTime));

    // While the even bells of a half hour play to their end, the ticks move the face only:
    // the counters do not count the seconds of a strike, so the checks keep their places
    // after it, as the check that struck goes on when the bells have ended.
    if (Striking) {
        InTick = false;
        ArmTimer1();
        for (const QString& text : std::exchange(PendingReports, {}))
            platform::reportError(text);
        return;
    }

    // The bells and the alarm are checked every fourth tick, and at no other.
    if (++CheckCounter > ChecksAfter) {
        duty([this] { BellAndAlarmCheck(); });
        CheckCounter = 0;
    }

    if (++SyncCounter > SyncAfter) {
        SyncCounter = 0;
        duty([this] {
            OptionsRecord options;
            LoadOptions(options); // read now, so a change in the dialog is taken up
            if (IsSet(options.AutoSyncOn))
                SyncForCadence(); // returns at once; SyncDone follows
        });
    }
    InTick = false;
    ArmTimer1();
    for (const QString& text : std::exchange(PendingReports, {}))
        platform::reportError(text);
}

void TClockCore::SyncClock(SyncRequest request)
{
    // A request that joins a running synchronization leaves it whose it was; a new run is
    // its caller's, not the cadence's (a run that ended in an error said nothing more).
    if (!TimeSync1->Running())
        CadenceSyncRunning = false;
    TimeSync1->SyncClock(request);
}

void TClockCore::SyncForCadence()
{
    // A check that finds a run going (one the user started) joins it and takes its
    // outcome as its own: a run no server answered brings the next check forward too.
    CadenceSyncRunning = true;
    TimeSync1->SyncClock(SyncRequest::Automatic);
}

void TClockCore::SyncDone(bool replied)
{
    // No server answered the cadence's synchronization: the next check comes in about an
    // hour, counted from when this one began.
    if (std::exchange(CadenceSyncRunning, false) && !replied)
        SyncCounter += SyncCounterAfterNoReply;
}

// The next tick is due when the next second begins, reckoned from the time now, so ticks
// keep to the wall clock's seconds however long a tick took, and never come in a burst.
void TClockCore::ArmTimer1()
{
    const Clocks now = ReadClocks();
    const std::int64_t into = IntoSecond(now.wall);
    // Within the margin of a second the face does not show yet, its tick is still to come.
    const bool secondShown = SecondOf(now.wall) == FaceSecond;
    const std::int64_t wait = into < TickMargin && !secondShown ? TickMargin - into : 1000 - into + TickMargin;
    Timer1ArmedAt = now.wall;
    Timer1ArmedTick = now.steady;
    Timer1->start(int(wait));
}

void TClockCore::Timer1Due()
{
    const Clocks clocks = ReadClocks();
    const std::int64_t now = clocks.wall;
    const std::int64_t waited = std::int32_t(clocks.steady - Timer1ArmedTick);
    const bool clockSet = std::abs(now - (Timer1ArmedAt + waited)) > ClockSetTolerance;
    if (SecondOf(now) == FaceSecond) {
        // Woken before the second the face shows is over (a timer a little early, or a
        // clock set back within it): that second has had its tick.
        ArmTimer1();
    } else if (clockSet && IntoSecond(now) > OnTheSecond) {
        // The wait was measured on a clock since set: the tick goes to the new clock's
        // next second instead of coming at an odd moment of this one.
        ArmTimer1();
    } else {
        // On time, or late because the machine was busy: late ticks still come, so no
        // second is left out.
        Timer1Timer();
    }
}

void TClockCore::SystemClockSet()
{
    // A tick that is waiting goes to the new clock's next second at once. While a tick
    // runs the timer is off, and the tick arms it from the new clock when it ends.
    if (Timer1->isActive())
        ArmTimer1();
}

void TClockCore::SetSilent(bool silent) { Silent = silent; }

void TClockCore::BellAndAlarmCheck()
{
    const int minute = Minute();
    const int hour = Hour();
    const std::int64_t thisMinute = MinuteOf(FaceTime);
    if (minute != 0 && minute != 30) {
        StruckHalfHour = -1;
    } else if (StruckHalfHour != thisMinute) {
        // Keyed to the half hour, so one reached by a jump (a resume, a clock set forward)
        // is struck at the next check, and one set back within it is not struck again.
        // Set before striking: a strike that fails is not tried again in this half hour.
        StruckHalfHour = thisMinute;
        if (!Silent) {
            // Bells that cannot be played are reported once, until they play again; the
            // face and the alarm check go on either way.
            if (!std::exchange(StrikeFailed, false))
                BellsFailure.clear();
            if (const std::optional<QString> error = platform::errorOf([&] { Striking = StrikeBells(hour, minute); }))
                BellsFailed(*error);
        }
    }
    // During a strike the alarm check comes when the even bells have ended.
    if (!Striking)
        Alarm->AlarmCheck(thisMinute);
}

void TClockCore::BellsFailed(const QString& error)
{
    StrikeFailed = true;
    if (error != BellsFailure)
        Report(error);
    BellsFailure = error;
}

bool TClockCore::StrikeBells(int hour, int minute)
{
    const QString folder = AppFolder();
    const int row = hour % 4;
    const auto failed = [this](const QString& error, bool) { BellsFailed(error); };
    if (row == 0) {
        soundPlayer->PlaySoundOnce(folder + QLatin1String(minute == 0 ? EvenBells[0] : OneBell), failed);
        return false;
    }
    // Played to its end, so that a half hour's single stroke follows instead of cutting
    // it off; the player calls back when they have ended (or could not play), at the
    // latest their length and a margin later. Meanwhile the ticks move the face.
    if (soundPlayer->PlaySoundToEnd(folder + QLatin1String(EvenBells[row]),
                                    [this, minute] { EvenBellsEnded(minute); }, failed))
        return true;
    if (minute == 30)
        soundPlayer->PlaySoundOnce(folder + QLatin1String(OneBell), failed);
    return false;
}

void TClockCore::EvenBellsEnded(int minute)
{
    Striking = false;
    // The rest of the check that struck: the single stroke (not after even bells that
    // could not be played), then the alarm check. After a sleep the bells' end may come
    // before the tick that shows the time: the stroke belongs to its half hour's minute
    // and is left out past it, and the alarm is checked at the minute it is now.
    const std::int64_t nowMinute = MinuteOf(platform::Now());
    const bool late = nowMinute != StruckHalfHour;
    if (minute == 30 && !StrikeFailed && !late) {
        if (const std::optional<QString> error = platform::errorOf([this] {
                soundPlayer->PlaySoundOnce(AppFolder() + QLatin1String(OneBell),
                                           [this](const QString& error, bool) { BellsFailed(error); });
            }))
            BellsFailed(*error);
    }
    const std::int64_t checked = late ? nowMinute : MinuteOf(FaceTime);
    if (const std::optional<QString> error = platform::errorOf([this, checked] { Alarm->AlarmCheck(checked); }))
        Report(*error);
}
