// The tick and the ship's bells, with a settable clock and the recording player: the bell
// table over a whole day, one strike per half hour, "Silent", missing and broken files,
// and the cadence of the synchronization checks. The tick's schedule against the wall
// clock is in test_tick.cpp.
#include "ClockCore.h"
#include "Options.h"
#include "TimeSync.h"
#include "SoundPlayer.h"

#include "fakes/EventsUntil.h"
#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingClockSetter.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/ScriptedTimeServer.h"
#include "fakes/SettableClocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

const char* const BellFiles[] = {"onebell.wav", "twobells.wav", "fourbells.wav", "sixbells.wav", "eightbells.wav"};

class Bells : public ::testing::Test {
protected:
    Bells()
    {
        for (const char* name : BellFiles)
            folder.write(QLatin1String(name), "RIFF");
        soundPlayer = new TSoundPlayer;
        core = new TClockCore; // no window: the duties are the core's alone
    }
    ~Bells() override
    {
        delete core;
        delete soundPlayer;
    }

    void setClock(int hour, int minute, int second)
    {
        now = platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(hour, minute, second, 0);
    }
    // One tick a second, the clock moving on with it.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            core->Timer1Timer();
            endBells();
            now += 1.0 / platform::SecsPerDay;
        }
    }
    // The even bells of a strike reach their end (the fake's take no time), and the check
    // that struck goes on.
    void endBells()
    {
        while (core->Striking && player.finishPlay())
            QCoreApplication::processEvents();
        EventsUntil([this] { return !core->Striking; });
    }
    // The alarm set on, at the given time, with a sound that is no sound.
    void alarmWithABrokenSoundAt(int hour, int minute)
    {
        folder.write("alarm.wav", "RIFF");
        OptionsRecord options = DefaultOptions();
        SetAlarmSoundFile(options, folder.file("alarm.wav"));
        SaveOptions(options);
        core->Alarm->ActiveAlarmTime = platform::EncodeTime(hour, minute, 0, 0);
        core->Alarm->SetAlarmOn(true);
    }
    // A bell and alarm check at the given time.
    void checkAt(int hour, int minute, int second = 10)
    {
        setClock(hour, minute, second);
        core->FaceTime = now;
        core->BellAndAlarmCheck();
        endBells();
    }

    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingErrorReport errors;
    RecordingDesktop desktop;
    platform::TDateTime now = 0.0;
    LocalTimeFrom localTime{now};
    TClockCore* core = nullptr;
};

TEST_F(Bells, AWholeDayStrikesEveryHalfHourOnceAtItsFirstCheck)
{
    // From just before midnight, one tick a second for a day, noting each sound that
    // starts with the time the face shows. The checks come on every fourth tick, here at
    // the first second of each half hour's minute.
    setClock(23, 59, 30);
    QStringList heard;
    for (int i = 0; i < 24 * 3600; ++i) {
        const qsizetype before = player.plays().size();
        tick();
        for (qsizetype p = before; p < player.plays().size(); ++p)
            heard << QStringLiteral("%1:%2:%3 %4")
                         .arg(core->Hour(), 2, 10, QLatin1Char('0'))
                         .arg(core->Minute(), 2, 10, QLatin1Char('0'))
                         .arg(core->Second(), 2, 10, QLatin1Char('0'))
                         .arg(player.plays()[p]);
    }
    const QStringList day = {
        "00:00:01 eightbells.wav",
        "00:30:01 onebell.wav",
        "01:00:01 twobells.wav",
        "01:30:01 twobells.wav", "01:30:01 onebell.wav",
        "02:00:01 fourbells.wav",
        "02:30:01 fourbells.wav", "02:30:01 onebell.wav",
        "03:00:01 sixbells.wav",
        "03:30:01 sixbells.wav", "03:30:01 onebell.wav",
        "04:00:01 eightbells.wav",
        "04:30:01 onebell.wav",
        "05:00:01 twobells.wav",
        "05:30:01 twobells.wav", "05:30:01 onebell.wav",
        "06:00:01 fourbells.wav",
        "06:30:01 fourbells.wav", "06:30:01 onebell.wav",
        "07:00:01 sixbells.wav",
        "07:30:01 sixbells.wav", "07:30:01 onebell.wav",
        "08:00:01 eightbells.wav",
        "08:30:01 onebell.wav",
        "09:00:01 twobells.wav",
        "09:30:01 twobells.wav", "09:30:01 onebell.wav",
        "10:00:01 fourbells.wav",
        "10:30:01 fourbells.wav", "10:30:01 onebell.wav",
        "11:00:01 sixbells.wav",
        "11:30:01 sixbells.wav", "11:30:01 onebell.wav",
        "12:00:01 eightbells.wav",
        "12:30:01 onebell.wav",
        "13:00:01 twobells.wav",
        "13:30:01 twobells.wav", "13:30:01 onebell.wav",
        "14:00:01 fourbells.wav",
        "14:30:01 fourbells.wav", "14:30:01 onebell.wav",
        "15:00:01 sixbells.wav",
        "15:30:01 sixbells.wav", "15:30:01 onebell.wav",
        "16:00:01 eightbells.wav",
        "16:30:01 onebell.wav",
        "17:00:01 twobells.wav",
        "17:30:01 twobells.wav", "17:30:01 onebell.wav",
        "18:00:01 fourbells.wav",
        "18:30:01 fourbells.wav", "18:30:01 onebell.wav",
        "19:00:01 sixbells.wav",
        "19:30:01 sixbells.wav", "19:30:01 onebell.wav",
        "20:00:01 eightbells.wav",
        "20:30:01 onebell.wav",
        "21:00:01 twobells.wav",
        "21:30:01 twobells.wav", "21:30:01 onebell.wav",
        "22:00:01 fourbells.wav",
        "22:30:01 fourbells.wav", "22:30:01 onebell.wav",
        "23:00:01 sixbells.wav",
        "23:30:01 sixbells.wav", "23:30:01 onebell.wav",
    };
    EXPECT_EQ(heard, day);
    EXPECT_TRUE(errors.texts.isEmpty());
}

struct StrikeCase {
    int hour, minute;
    QStringList plays;
};

class BellTable : public Bells, public ::testing::WithParamInterface<StrikeCase> {};

TEST_P(BellTable, TheFilesOfTheHalfHourAndHowTheyArePlayed)
{
    const StrikeCase& c = GetParam();
    checkAt(c.hour, c.minute);
    EXPECT_EQ(player.plays(), c.plays);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, BellTable,
    ::testing::Values(StrikeCase{0, 0, {"eightbells.wav"}}, StrikeCase{0, 30, {"onebell.wav"}},
                      StrikeCase{1, 30, {"twobells.wav", "onebell.wav"}},
                      StrikeCase{23, 30, {"sixbells.wav", "onebell.wav"}},
                      StrikeCase{12, 0, {"eightbells.wav"}}, StrikeCase{13, 30, {"twobells.wav", "onebell.wav"}},
                      StrikeCase{6, 0, {"fourbells.wav"}}, StrikeCase{0, 1, {}}, StrikeCase{7, 29, {}}),
    [](const auto& info) {
        return "at" + std::to_string(info.param.hour) + "h" + std::to_string(info.param.minute);
    });

TEST_F(Bells, TheTwoBellsArePlayedToTheirEndBeforeTheOneBellStarts)
{
    // The check returns while the two bells play; the one bell comes when they end.
    setClock(1, 30, 10);
    core->FaceTime = now;
    core->BellAndAlarmCheck();
    EXPECT_TRUE(core->Striking);
    EXPECT_EQ(player.calls, QStringList({"Close", "Open notify " + folder.file("twobells.wav"), "Play"}));
    QCoreApplication::processEvents(); // the open's notification: they play on
    EXPECT_EQ(player.plays(), QStringList({"twobells.wav"}));
    ASSERT_TRUE(player.finishPlay());
    EXPECT_TRUE(EventsUntil([this] { return !core->Striking; }));
    EXPECT_EQ(player.calls.mid(3), QStringList({"Close notify", "Close", "Open notify " + folder.file("onebell.wav"),
                                                "Play"}));
}

TEST_F(Bells, EvenBellsOverAnOutputThatDoesNotPlayAreWaitedForAtMostTheirLengthAndAMargin)
{
    // The player never reports their end (a stalled output): the strike goes on after
    // the sound's length and a margin, with the one bell and the alarm check.
    alarmWithABrokenSoundAt(1, 30);
    setClock(1, 30, 2);
    core->FaceTime = now;
    core->BellAndAlarmCheck();
    ASSERT_TRUE(core->Striking);
    EXPECT_TRUE(EventsUntil([this] { return !core->Striking; }, 30000));
    EXPECT_EQ(player.plays(), QStringList({"twobells.wav", "onebell.wav", "alarm.wav"}));
    EXPECT_EQ(core->Alarm->AlarmStage, 2);
}

TEST_F(Bells, OneStrikeHoweverManyChecksFallInTheMinute)
{
    for (int second = 0; second < 60; second += 4)
        checkAt(5, 0, second);
    EXPECT_EQ(player.plays().size(), 1);
    checkAt(5, 1);
    EXPECT_EQ(player.plays().size(), 1);
    // The clock put back over the full hour: it is struck again.
    checkAt(5, 0, 30);
    EXPECT_EQ(player.plays(), QStringList({"twobells.wav", "twobells.wav"}));
}

TEST_F(Bells, SilentKeepsTheWholeHalfHourQuiet)
{
    core->SetSilent(true);
    checkAt(8, 0, 2);
    core->SetSilent(false); // unchecked again within the minute
    checkAt(8, 0, 6);
    EXPECT_TRUE(player.plays().isEmpty());
    checkAt(8, 1);
    checkAt(8, 30);
    EXPECT_EQ(player.plays(), QStringList({"onebell.wav"}));
}

TEST_F(Bells, SilentTicksStillPlayNothingAtAnyHalfHour)
{
    core->SetSilent(true);
    setClock(0, 59, 0);
    tick(3 * 3600);
    EXPECT_TRUE(player.plays().isEmpty());
}

TEST_F(Bells, AMissingTwoBellFileLeavesTheOneBell)
{
    QFile::remove(folder.file("twobells.wav"));
    checkAt(1, 30);
    EXPECT_EQ(player.plays(), QStringList({"onebell.wav"}));
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Bells, BellsThatCannotBePlayedAreReportedOnceAndTheTicksGoOn)
{
    // Notes whether the next tick was armed when the report was shown.
    struct {
        QStringList& texts;
        bool timerArmedAtEachReport = true;
    } report{errors.texts};
    errors.whileShown = [&] { report.timerArmedAtEachReport &= core->Timer1->isActive(); };
    player.unplayable << folder.file("twobells.wav") << folder.file("onebell.wav");
    alarmWithABrokenSoundAt(1, 30);
    setClock(1, 0, 0);
    tick(60);
    ASSERT_EQ(report.texts.size(), 1);
    EXPECT_TRUE(report.texts[0].contains("twobells.wav"));
    EXPECT_TRUE(report.timerArmedAtEachReport); // reported after the tick, stopping nothing
    EXPECT_TRUE(core->Timer1->isActive());
    EXPECT_EQ(core->Minute(), 0);
    EXPECT_EQ(core->Second(), 59);
    EXPECT_FALSE(player.isOpen());
    // The next half hour fails the same way: not reported again. Its alarm check, in the
    // same tick as the failed strike, still starts the alarm.
    setClock(1, 29, 58);
    tick(4);
    EXPECT_EQ(report.texts.size(), 1);
    EXPECT_EQ(core->Alarm->AlarmStage, 2);
    EXPECT_EQ(player.openFile(), folder.file("alarm.wav"));
}

TEST_F(Bells, AHalfHourReachedByAJumpIsStruckOnceForThatHalfHour)
{
    struct Case {
        const char* what;
        int fromHour, fromMinute, fromSecond; // the last tick before the jump
        int toDay, toHour, toMinute, toSecond; // the first after it (day 0: the same day)
        QStringList plays; // what the first check after the jump strikes
    };
    const Case cases[] = {
        {"resumed at 12:30:10 after suspending at 12:00:20", 12, 0, 20, 0, 12, 30, 10, {"onebell.wav"}},
        {"the clock set forward into the next half hour", 11, 10, 5, 0, 13, 0, 3, {"twobells.wav"}},
        {"resumed a day later in the very minute it was struck", 12, 30, 20, 1, 12, 30, 10, {"onebell.wav"}},
        {"the clock set back within the half hour struck", 1, 30, 40, 0, 1, 30, 5, {}},
        {"resumed within the same half hour's minute", 4, 0, 5, 0, 4, 0, 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete core;
        core = new TClockCore;
        // A minute and a half of ticks up to the last one before the jump: its half hour,
        // if any, is struck at its first check.
        now = platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(c.fromHour, c.fromMinute, c.fromSecond, 0) -
              90.0 / platform::SecsPerDay;
        tick(90);
        now = platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(c.fromHour, c.fromMinute, c.fromSecond, 0);
        tick();
        const qsizetype before = player.plays().size();
        now = platform::EncodeDate(2026, 1, 1 + c.toDay) + platform::EncodeTime(c.toHour, c.toMinute, c.toSecond, 0);
        tick(4); // the next check comes within four ticks
        EXPECT_EQ(player.plays().mid(before), c.plays);
        // The rest of the minute strikes nothing more.
        tick(40);
        EXPECT_EQ(player.plays().mid(before), c.plays);
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

// ---------------------------------------------------------------------------------------
// The synchronization checks

// The synchronization is the real one, against a time server on loopback: a check that
// synchronizes shows as requests reaching the server.
class SyncCadence : public Bells {
protected:
    SyncCadence() { folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1"); }

    void setAutoSync(bool on)
    {
        OptionsRecord options = DefaultOptions();
        options.AutoSyncOn = AsFlag(on);
        SaveOptions(options);
    }
    // Ticks up to `last`, noting the ticks on which a synchronization asked the server.
    // A synchronization started by a tick runs on events: it is let run to its end (eight
    // seconds for a silent server) before the next tick.
    std::vector<int> syncTicks(int last, bool replies)
    {
        if (replies) {
            server.setScript([](ScriptedTimeServer& s, const ScriptedTimeServer::Request& r, int) {
                s.send(ScriptedTimeServer::ReplyTo(r, Jan2024), r);
            });
        }
        std::vector<int> ticks;
        setClock(10, 10, 0);
        for (int t = 1; t <= last; ++t) {
            const auto asked = server.requests().size();
            tick();
            core->Timer1->stop(); // only the ticks given here count, not the timer's during the wait
            if (core->TimeSync1->Running()) {
                EXPECT_TRUE(EventsUntil([this] { return !core->TimeSync1->Running(); }, 20000)) << t;
            }
            if (server.requests().size() != asked)
                ticks.push_back(t);
        }
        return ticks;
    }
    static constexpr std::uint64_t Jan2024 = 0xE93C7F0000000000ull;
    ScriptedTimeServer server;
    RecordingClockSetter clock;
};

TEST_F(SyncCadence, AfterNoReplyTheNextCheckComesAnHourLater)
{
    setAutoSync(true);
    EXPECT_EQ(syncTicks(3622 + 3601, false), (std::vector<int>{21, 3622, 7223}));
    EXPECT_EQ(server.requests().size(), 3u * 4u); // four attempts each
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(SyncCadence, AfterAReplyTheNextCheckComesEightHoursLater)
{
    setAutoSync(true);
    EXPECT_EQ(syncTicks(28822 + 100, true), (std::vector<int>{21, 28822}));
    EXPECT_EQ(clock.times().size(), 2u);
}

TEST_F(SyncCadence, WhileNetworkTimeIsOnNoServerIsAskedAndTheNextCheckComesEightHoursLater)
{
    // The system keeps its own time: each check asks that and nothing more, and counts as
    // done, so nothing is tried sooner.
    clock.networkTimeOn(true);
    setAutoSync(true);
    std::vector<int> asked;
    setClock(10, 10, 0);
    for (int t = 1; t <= 28822 + 3601; ++t) {
        const int before = clock.networkTimeQuestions();
        tick();
        core->Timer1->stop();
        if (core->TimeSync1->Running()) {
            EXPECT_TRUE(EventsUntil([this] { return !core->TimeSync1->Running(); })) << t;
        }
        if (clock.networkTimeQuestions() != before)
            asked.push_back(t);
    }
    EXPECT_EQ(asked, (std::vector<int>{21, 28822}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(SyncCadence, WithAutomaticSynchronizationOffTheOptionsAreStillReadAtEachCheck)
{
    // An options file that cannot be read shows when it is read: each read is reported.
    QDir(folder.path()).mkdir(QStringLiteral("clockopts.fil"));
    std::vector<int> reads;
    setClock(10, 10, 0);
    for (int t = 1; t <= 57623; ++t) {
        const auto before = errors.texts.size();
        tick();
        if (errors.texts.size() != before)
            reads.push_back(t);
    }
    EXPECT_EQ(reads, (std::vector<int>{21, 28822, 57623}));
    EXPECT_TRUE(core->Timer1->isActive());
}

TEST_F(SyncCadence, ARunOfItsOwnMovesNoCheckEvenAfterTheCadencesRunEndedInAnError)
{
    // The check of the 21st tick ends in an error (a line that names no host); then the
    // Time Synchronization dialog's Close starts a run that no server answers. Only the
    // cadence's own runs move its checks: the next one still comes eight hours on.
    setAutoSync(true);
    folder.write(QStringLiteral("timeservers.txt"), "no host here!");
    std::vector<int> ticks;
    setClock(10, 10, 0);
    for (int t = 1; t <= 28822 + 100; ++t) {
        const auto asked = server.requests().size();
        tick();
        core->Timer1->stop();
        if (core->TimeSync1->Running()) {
            EXPECT_TRUE(EventsUntil([this] { return !core->TimeSync1->Running(); }, 20000)) << t;
        }
        if (t == 21) {
            ASSERT_EQ(errors.texts.size(), 1u);
            folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
            core->SyncClock(SyncRequest::Automatic);
            EXPECT_TRUE(EventsUntil([this] { return !core->TimeSync1->Running(); }, 20000));
        }
        if (server.requests().size() != asked)
            ticks.push_back(t);
    }
    EXPECT_EQ(ticks, (std::vector<int>{21, 28822}));
}

TEST_F(SyncCadence, ACheckThatJoinsARunTheUserStartedTakesItsOutcome)
{
    // The user presses "Set PC Time Now" a tick before the first check; the check finds
    // that run going and joins it. No server answers it: the next check comes an hour on,
    // as after a run of the check's own, not eight hours on.
    setAutoSync(true);
    std::vector<int> ticks;
    setClock(10, 10, 0);
    for (int t = 1; t <= 3622 + 100; ++t) {
        const auto asked = server.requests().size();
        if (t == 21) {
            core->SyncClock(SyncRequest::ByUser);
            ASSERT_TRUE(EventsUntil([this] { return !server.requests().empty(); })); // its first attempt is out
        }
        tick();
        core->Timer1->stop();
        if (core->TimeSync1->Running()) {
            EXPECT_TRUE(EventsUntil([this] { return !core->TimeSync1->Running(); }, 20000)) << t;
        }
        if (server.requests().size() != asked)
            ticks.push_back(t);
    }
    EXPECT_EQ(ticks, (std::vector<int>{21, 3622}));
    EXPECT_EQ(server.requests().size(), 2u * 4u); // the check of tick 21 started no run of its own
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(SyncCadence, SwitchingItOnIsTakenUpAtTheNextCheck)
{
    setAutoSync(false);
    server.setScript([](ScriptedTimeServer& s, const ScriptedTimeServer::Request& r, int) {
        s.send(ScriptedTimeServer::ReplyTo(r, Jan2024), r);
    });
    std::vector<int> ticks;
    setClock(10, 10, 0);
    for (int t = 1; t <= 28822; ++t) {
        if (t == 100)
            setAutoSync(true);
        const auto set = clock.times().size();
        tick();
        core->Timer1->stop();
        EventsUntil([this] { return !core->TimeSync1->Running(); }, 20000);
        if (clock.times().size() != set)
            ticks.push_back(t);
    }
    EXPECT_EQ(ticks, std::vector<int>{28822});
}

} // namespace
