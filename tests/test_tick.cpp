// The tick's schedule against the wall clock, with a settable wall clock and steady clock:
// each tick armed for the start of the next second, wakes that come early or late, a
// clock set during a wait (reported by the system or found at the wake), a half hour
// struck at the first check that shows it (every fourth tick, and at no other), the lock-out
// after silencing, the face running on while the bells play to their end,
// and both changes of daylight saving time.
#include "ClockCore.h"
#include "Options.h"
#include "SoundPlayer.h"

#include "fakes/EventsUntil.h"
#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/PinnedTimeZone.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/SettableClocks.h"
#include "platform/LocalTime.h"
#include "platform/SystemClockWatch.h"
#include "platform/TickCount.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// QStringLists compared as lines of text, which a failure prints readably.
std::string Lines(const QStringList& list) { return list.join('\n').toStdString(); }

// The local time of a wall clock kept in milliseconds since 1970 (UTC), converted as the
// system converts it, in the zone the test pins.
class WallClock final : public platform::LocalTime {
public:
    explicit WallClock(const std::int64_t& ms) : ms_(ms) {}
    platform::TDateTime now() override
    {
        return platform::FromQDateTime(QDateTime::fromMSecsSinceEpoch(ms_, QTimeZone::utc()).toLocalTime());
    }

private:
    const std::int64_t& ms_;
};

// A system clock watch the test fires, as the system does when its clock is set.
class FiringClockWatch final : public platform::SystemClockWatch {
public:
    void watch(std::function<void()> changed) override { changed_ = std::move(changed); }
    void fire()
    {
        if (changed_)
            changed_();
    }

private:
    std::function<void()> changed_;
};

class Tick : public ::testing::Test {
protected:
    explicit Tick(const char* zone = "UTC") : zone_(zone)
    {
        for (const char* name : {"onebell.wav", "twobells.wav", "fourbells.wav", "sixbells.wav", "eightbells.wav",
                                 "alarm.wav", "BigBellALARM.wav"})
            folder.write(QLatin1String(name), "RIFF");
        OptionsRecord options = DefaultOptions();
        SetAlarmSoundFile(options, folder.file("alarm.wav"));
        SaveOptions(options);

        platform::setLocalTime(std::make_unique<WallClock>(wall));
        auto watch = std::make_unique<FiringClockWatch>();
        clockWatch = watch.get();
        platform::setSystemClockWatch(std::move(watch));
        soundPlayer = new TSoundPlayer;
        core = new TClockCore; // no window: the duties are the core's alone
        core->Start();
    }
    ~Tick() override
    {
        delete core;
        delete soundPlayer;
        platform::setSystemClockWatch(nullptr);
        platform::setLocalTime(nullptr);
    }

    // Sets the wall clock (UTC, "2026-01-01T10:00:00.005") and arms the timer from it, as
    // a program started then does.
    void startAt(const char* utc)
    {
        wall = utcMs(utc);
        core->ArmTimer1();
    }
    static std::int64_t utcMs(const char* utc)
    {
        QDateTime time = QDateTime::fromString(QLatin1String(utc), Qt::ISODateWithMs);
        time.setTimeZone(QTimeZone::utc());
        return time.toMSecsSinceEpoch();
    }
    // The timer fires `late` milliseconds after it was due (negative: early); the wall
    // clock moves on with the steady one, and by `set` more when it is set meanwhile.
    void wake(std::int64_t late = 0, std::int64_t set = 0)
    {
        ASSERT_TRUE(core->Timer1->isActive());
        const std::int64_t waited = core->Timer1->interval() + late;
        steady += waited;
        wall += waited + set;
        core->Timer1Due();
        if (bellsEndAtOnce)
            endBells();
    }
    // The even bells of a strike reach their end, and the check that struck goes on.
    void endBells()
    {
        while (core->Striking && player.finishPlay())
            QCoreApplication::processEvents();
        EventsUntil([this] { return !core->Striking; });
    }
    // Wakes on time until the wall clock reaches `utc`, noting each sound that started
    // with the time the face showed: "01:30:00 twobells.wav".
    QStringList runUntil(const char* utc)
    {
        const std::int64_t end = utcMs(utc);
        QStringList heard;
        while (wall < end) {
            const qsizetype before = player.plays().size();
            wake();
            for (qsizetype i = before; i < player.plays().size(); ++i)
                heard << face() + ' ' + player.plays()[i];
        }
        return heard;
    }
    QString face() const
    {
        return QStringLiteral("%1:%2:%3")
            .arg(core->Hour(), 2, 10, QLatin1Char('0'))
            .arg(core->Minute(), 2, 10, QLatin1Char('0'))
            .arg(core->Second(), 2, 10, QLatin1Char('0'));
    }
    std::int64_t intoSecond() const { return wall % 1000; }
    // The next tick stops at an error report (the options file cannot be read at the
    // synchronization check), which runs `whileShown` as the user reads it.
    void errorAtNextTick(std::function<void()> whileShown)
    {
        core->SyncCounter = 28800;
        QFile::remove(folder.file("clockopts.fil"));
        QDir(folder.path()).mkdir(QStringLiteral("clockopts.fil"));
        errors.whileShown = std::move(whileShown);
    }
    void setAlarm(int hour, int minute)
    {
        core->Alarm->ActiveAlarmTime = platform::EncodeTime(hour, minute, 0, 0);
        core->Alarm->SetAlarmOn(true);
    }

    PinnedTimeZone zone_;
    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingDesktop desktop;
    RecordingErrorReport errors;
    FiringClockWatch* clockWatch = nullptr;
    TClockCore* core = nullptr;
    std::int64_t wall = 0;   // milliseconds since 1970, UTC
    std::int64_t steady = 0; // the steady clock, milliseconds
    bool bellsEndAtOnce = true; // the fake's bells take no time
    TickCountFrom steadyClock{[this] { return std::uint32_t(steady); }};
};

TEST_F(Tick, TheTimerIsArmedForTheStartOfTheNextSecond)
{
    struct Case {
        int into;     // milliseconds into the second when the tick runs
        int interval; // to 5 ms after the next second begins
    };
    for (const Case c : {Case{0, 1005}, Case{4, 1001}, Case{5, 1000}, Case{6, 999}, Case{437, 568}, Case{999, 6}}) {
        SCOPED_TRACE(c.into);
        wall = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0, c.into), QTimeZone::utc()).toMSecsSinceEpoch();
        core->Timer1Timer();
        EXPECT_TRUE(core->Timer1->isActive());
        EXPECT_EQ(core->Timer1->interval(), c.interval);
    }
}

TEST_F(Tick, EverySecondHasOneTickAtItsStartAndTheCountersCountOnePerTick)
{
    startAt("2026-01-01T10:00:00.300"); // started at an odd moment of a second
    core->SyncCounter = 0;
    // Wakes on time and late by as much as a busy machine makes them.
    const int lateness[] = {0, 0, 12, 0, 180, 0, 3, 0, 45, 0};
    QStringList faces, expected;
    for (int i = 0; i < 60; ++i) {
        wake(lateness[i % std::size(lateness)]);
        faces << face();
        expected << QTime(10, 0).addSecs(i + 1).toString(QStringLiteral("hh:mm:ss"));
        EXPECT_EQ(intoSecond(), 5 + lateness[i % std::size(lateness)]) << i;
        EXPECT_EQ(core->CheckCounter, (i + 1) % 4) << i;
    }
    EXPECT_EQ(Lines(faces), Lines(expected));
    EXPECT_EQ(core->SyncCounter, 60);
}

TEST_F(Tick, AWakeIsJudgedByTheWallClockAndTheSteadyOne)
{
    struct Case {
        const char* what;
        std::int64_t late, set; // ms the wake comes late, and the wall clock was set meanwhile
        bool ticks;
        const char* face;
        int nextInterval;
    };
    const Case cases[] = {
        {"on time", 0, 0, true, "10:00:01", 1000},
        {"early, still in the second shown", -8, 0, false, "10:00:00", 8},
        {"late on a busy machine", 300, 0, true, "10:00:01", 700},
        {"late past a whole second: one tick, no catching up", 1200, 0, true, "10:00:02", 800},
        {"clock set forward by 2.5 s", 0, 2500, false, "10:00:00", 500},
        {"clock set back by 0.4 s", 0, -400, false, "10:00:00", 400},
        {"clock set back by 2.7 s", 0, -2700, false, "10:00:00", 700},
        {"clock set forward by whole seconds", 0, 3000, true, "10:00:04", 1000},
        {"clock set back by an hour", 0, -3600 * 1000, true, "09:00:01", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wall = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0, 5), QTimeZone::utc()).toMSecsSinceEpoch();
        core->Timer1Timer();
        endBells();
        const std::int32_t checks = core->CheckCounter;
        wake(c.late, c.set);
        EXPECT_EQ(core->CheckCounter != checks, c.ticks);
        EXPECT_EQ(face(), QLatin1String(c.face));
        EXPECT_TRUE(core->Timer1->isActive());
        EXPECT_EQ(core->Timer1->interval(), c.nextInterval);
    }
}

TEST_F(Tick, WhenTheSystemClockIsSetTheWaitingTickMovesToTheNewSecondAtOnce)
{
    startAt("2026-01-01T10:00:00.005");
    wake();
    ASSERT_EQ(face(), "10:00:01");
    // 200 ms into the wait the clock is set 1.3 s forward: the tick comes when the new
    // clock's next second begins, 500 ms on, not after the 800 ms left of the old wait.
    steady += 200;
    wall += 200 + 1300;
    clockWatch->fire();
    EXPECT_EQ(core->Timer1->interval(), 500);
    wake();
    EXPECT_EQ(face(), "10:00:03");
    EXPECT_EQ(intoSecond(), 5);
    // Set to just after a second began, the tick of that second comes within the margin.
    steady += 100;
    wall += 100 + 898; // 10:00:04.003
    clockWatch->fire();
    EXPECT_EQ(core->Timer1->interval(), 2);
    wake();
    EXPECT_EQ(face(), "10:00:04");

    // The clock is set while a tick's error is shown: the next tick was armed before the
    // report, and moves to the new clock's next second at once.
    bool timerWasArmed = false;
    errorAtNextTick([&] {
        timerWasArmed = core->Timer1->isActive();
        wall += 2700;
        clockWatch->fire();
    });
    wake();
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(timerWasArmed);
    EXPECT_EQ(core->Timer1->interval(), 300); // from 10:00:07.705
    wake();
    EXPECT_EQ(face(), "10:00:08");
}

TEST_F(Tick, AnErrorOfATickIsShownAfterTheTickHasArmedTheNextAndTheTicksGoOnWhileItIsOpen)
{
    startAt("2026-01-01T10:00:00.005");
    setAlarm(10, 0);
    struct Seen {
        bool armed = false;
        int interval = 0;
        QString face;
    } seen;
    errorAtNextTick([&] {
        if (seen.face.isEmpty())
            seen = {core->Timer1->isActive(), core->Timer1->interval(), face()};
    });
    wake();
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(seen.armed);
    EXPECT_EQ(seen.interval, 1000);
    EXPECT_EQ(seen.face, "10:00:01"); // the tick's face came before the report
    // The report stops nothing: the ticks go on, and the alarm that falls due starts.
    const std::int32_t sync = core->SyncCounter;
    for (int i = 0; i < 5; ++i)
        wake();
    EXPECT_EQ(face(), "10:00:06");
    EXPECT_EQ(core->SyncCounter, sync + 5);
    EXPECT_EQ(core->Alarm->AlarmStage, 2);
    // Its options cannot be read either: reported too, after its tick, and the default
    // alarm sound rings.
    ASSERT_EQ(errors.texts.size(), 2);
    EXPECT_EQ(player.openFile(), folder.file("BigBellALARM.wav"));
    EXPECT_TRUE(seen.armed);
}

// ---------------------------------------------------------------------------------------
// The bells

TEST_F(Tick, TheChecksRunOnEveryFourthTickOnlyThroughAHalfHour)
{
    // Started a little earlier or later, the checks of the minute before fall on each of
    // the four seconds of their cadence; the half hour is struck by the first check that
    // shows it, and no tick between the checks runs one.
    struct Case {
        const char* start;
        const char* struckAt;
    };
    for (const Case& c : {Case{"2026-01-01T01:29:40.300", "01:30:00"}, Case{"2026-01-01T01:29:41.300", "01:30:01"},
                          Case{"2026-01-01T01:29:42.300", "01:30:02"}, Case{"2026-01-01T01:29:43.300", "01:30:03"}}) {
        SCOPED_TRACE(c.start);
        delete core;
        core = new TClockCore;
        const qsizetype before = player.plays().size();
        startAt(c.start);
        QStringList heard;
        for (int tick = 1; face() != "01:31:00"; ++tick) {
            const qsizetype played = player.plays().size();
            wake();
            for (qsizetype i = played; i < player.plays().size(); ++i)
                heard << face() + ' ' + player.plays()[i];
            EXPECT_EQ(core->CheckCounter, tick % 4) << face().toStdString();
        }
        EXPECT_EQ(heard, QStringList({QString::fromLatin1(c.struckAt) + " twobells.wav",
                                      QString::fromLatin1(c.struckAt) + " onebell.wav"}));
        EXPECT_EQ(player.plays().size(), before + 2);
    }
}

TEST_F(Tick, ASilencedAlarmStaysSilentForTheRestOfItsMinuteAndOverAHalfHour)
{
    // Silenced at 03:29, it does not start again in its minute, nor at the checks after it;
    // the half hour's strike comes meanwhile.
    setAlarm(3, 29);
    startAt("2026-01-01T03:28:58.300");
    while (core->Alarm->AlarmStage < 3)
        wake();
    core->Alarm->SilenceAlarm();
    ASSERT_FALSE(core->Alarm->Ringing());
    const qsizetype alarmsHeard = player.plays().filter("alarm").size();
    while (face() < QStringLiteral("03:31:00"))
        wake();
    EXPECT_EQ(player.plays().filter("sixbells").size(), 1);
    EXPECT_EQ(player.plays().filter("alarm").size(), alarmsHeard);
    EXPECT_FALSE(core->Alarm->Ringing());
}

TEST_F(Tick, AProgramStartedWithinAHalfHourMinuteStrikesItAtTheFourthTick)
{
    startAt("2026-01-01T01:30:10.300");
    wake(0);
    wake(0);
    wake(0);
    EXPECT_TRUE(player.plays().isEmpty());
    wake(0);
    EXPECT_EQ(face(), "01:30:14");
    EXPECT_EQ(player.plays(), QStringList({"twobells.wav", "onebell.wav"}));
}

TEST_F(Tick, TheFaceGoesOnEverySecondWhileTheEvenBellsPlayToTheirEnd)
{
    setAlarm(3, 30); // its looped sound comes right after the even bells, as before
    bellsEndAtOnce = false;
    startAt("2026-01-01T03:29:58.300");
    for (int i = 0; i < 3; ++i)
        wake();
    ASSERT_EQ(face(), "03:30:01");
    ASSERT_EQ(core->CheckCounter, 3);
    wake(); // the fourth tick strikes
    ASSERT_TRUE(core->Striking);
    const std::int32_t sync0 = core->SyncCounter;

    // The six bells last some seconds: every tick meanwhile shows its second, and only
    // the face moves: the single stroke, the alarm check and the counters wait.
    QStringList seen;
    for (int i = 0; i < 6; ++i) {
        wake();
        seen << face();
        EXPECT_EQ(player.plays(), QStringList{"sixbells.wav"});
        EXPECT_TRUE(player.isPlaying());
    }
    EXPECT_EQ(seen, QStringList({"03:30:03", "03:30:04", "03:30:05", "03:30:06", "03:30:07", "03:30:08"}));
    EXPECT_EQ(core->SyncCounter, sync0);
    EXPECT_EQ(core->CheckCounter, 0);
    EXPECT_EQ(core->Alarm->AlarmStage, 0);

    // They end between two ticks: the single stroke and the alarm follow at once.
    ASSERT_TRUE(player.finishPlay());
    EXPECT_TRUE(EventsUntil([this] { return !core->Striking; }));
    EXPECT_EQ(player.plays(), QStringList({"sixbells.wav", "onebell.wav", "alarm.wav"}));
    EXPECT_EQ(core->Alarm->AlarmStage, 2);
    // The counters go on from there: the next check is the fourth tick after the strike.
    for (int next : {1, 2, 3, 0}) {
        wake();
        EXPECT_EQ(core->CheckCounter, next);
    }
    EXPECT_EQ(core->SyncCounter, sync0 + 4);
    EXPECT_EQ(core->Alarm->AlarmStage, 3);
}

// ---------------------------------------------------------------------------------------
// Daylight saving time, in a zone that changes at 02:00 in spring and 03:00 in autumn.
// The bells and the alarm follow the face, which shows the local time: in spring the hour
// from 02:00 to 03:00 never shows, so its bells are not struck and an alarm set in it
// rings late, at the first check after it; in autumn that hour shows twice, so its bells
// are struck twice, but an alarm set in it rings once: it is one calendar day's alarm.

class DaylightSaving : public Tick {
protected:
    DaylightSaving() : Tick("Europe/Berlin") {}
};

TEST_F(DaylightSaving, InSpringTheSkippedHourIsNotStruckAndItsAlarmRingsLate)
{
    // The alarm's minute, 02:15, never shows: the first check after the change finds it
    // passed over 45 minutes before, and rings it after the bells of 03:00.
    setAlarm(2, 15);
    startAt("2026-03-29T00:29:58.005"); // 01:29:58 CET
    const QStringList heard = runUntil("2026-03-29T02:00:30"); // 04:00:30 CEST
    EXPECT_EQ(Lines(heard), Lines(QStringList({"01:30:02 twobells.wav", "01:30:02 onebell.wav",
                                  "03:00:02 sixbells.wav", "03:00:02 alarm.wav", "03:30:02 sixbells.wav",
                                  "03:30:02 onebell.wav", "04:00:02 eightbells.wav"})));
    EXPECT_GT(core->Alarm->AlarmStage, 0); // nobody silenced it
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(DaylightSaving, TheFaceGoesFromOneFiftyNineToThreeWithoutALostOrExtraTick)
{
    startAt("2026-03-29T00:59:58.005"); // 01:59:58 CET
    QStringList faces;
    for (int i = 0; i < 3; ++i) {
        wake();
        faces << face();
    }
    EXPECT_EQ(Lines(faces), Lines(QStringList({"01:59:59", "03:00:00", "03:00:01"})));
    startAt("2026-10-25T00:59:58.005"); // 02:59:58 CEST
    faces.clear();
    for (int i = 0; i < 3; ++i) {
        wake();
        faces << face();
    }
    EXPECT_EQ(Lines(faces), Lines(QStringList({"02:59:59", "02:00:00", "02:00:01"})));
}

TEST_F(DaylightSaving, InAutumnTheRepeatedHourIsStruckTwiceAndItsAlarmRingsOnce)
{
    setAlarm(2, 15);
    startAt("2026-10-24T23:29:58.005"); // 01:29:58 CEST
    const std::int64_t end = utcMs("2026-10-25T02:00:30"); // 03:00:30 CET
    QStringList heard;
    while (wall < end) {
        const qsizetype before = player.plays().size();
        wake();
        for (qsizetype i = before; i < player.plays().size(); ++i) {
            if (player.plays()[i] == "alarm.wav") {
                heard << face().left(5) + " alarm.wav";
                core->Alarm->SilenceAlarm(); // the sleeper wakes and silences it
            } else {
                heard << face() + ' ' + player.plays()[i];
            }
        }
    }
    EXPECT_EQ(Lines(heard), Lines(QStringList({"01:30:02 twobells.wav", "01:30:02 onebell.wav",
                                  "02:00:02 fourbells.wav", "02:15 alarm.wav",
                                  "02:30:02 fourbells.wav", "02:30:02 onebell.wav",
                                  "02:00:02 fourbells.wav",
                                  "02:30:02 fourbells.wav", "02:30:02 onebell.wav",
                                  "03:00:02 sixbells.wav"})));
    EXPECT_TRUE(errors.texts.isEmpty());
}

} // namespace
