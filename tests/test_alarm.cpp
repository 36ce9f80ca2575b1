// The alarm's ringing sequence with a recording player, mixer and desktop: the stage
// table, escalation off, silencing and its lock-out, the alarm dialog's "Close" within the
// alarm minute, and bells that fall into a ringing alarm.
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Options.h"
#include "sound_unit.h"

#include "fakes/EventsUntil.h"
#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "platform/Errors.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t Percent20 = 13107, Percent50 = 32768, Full = 65535;

class Alarm : public ::testing::Test {
protected:
    explicit Alarm(bool withWindow = false)
    {
        folder.write("alarm.wav", "RIFF");
        for (const char* bell : {"onebell.wav", "sixbells.wav"})
            folder.write(QLatin1String(bell), "RIFF");
        writeOptions(false);
        sounds = new Tsounds;
        // The duties need no window; only what the alarm asks of the window is tried with one.
        if (withWindow) {
            ClockForm = new TClockForm;
            core = ClockForm->Core;
        } else {
            core = new TClockCore;
        }
        core->Timer1->stop(); // the checks are run by hand; a tick would set the face to the real time
        core->ActiveAlarmTime = platform::EncodeTime(7, 15, 0, 0);
        core->SetAlarmOn(true);
        setFace(7, 15);
    }
    ~Alarm() override
    {
        if (ClockForm)
            delete ClockForm;
        else
            delete core;
        delete sounds;
    }

    void writeOptions(bool noEscalate)
    {
        OptionsRecord options = DefaultOptions();
        SetAlarmSoundFile(options, folder.file("alarm.wav"));
        options.NoEscalate = AsFlag(noEscalate);
        folder.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&options), sizeof options));
    }
    void setFace(int hour, int minute) { core->FaceTime = platform::EncodeTime(hour, minute, 10, 0); }
    void check(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            core->AlarmCheck();
    }
    std::int32_t stage() const { return core->AlarmStage; }

    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingDesktop desktop;
    RecordingErrorReport errors;
    TClockCore* core = nullptr;
};

class AlarmAndWindow : public Alarm {
protected:
    AlarmAndWindow() : Alarm(true) {}
};

TEST_F(Alarm, EachCheckRunsOneStageAndTheVolumeClimbsToFull)
{
    const std::uint16_t master0 = mixer.master().left;
    struct Step {
        std::uint16_t playback; // after the check
        int masterSteps;        // master level steps taken so far
    };
    const Step table[] = {{Percent20, 0}, {19660, 0}, {26214, 0}, {32768, 0}, {39321, 0}, {45875, 0},
                          {52428, 1},     {58982, 2}, {Full, 3},  {Full, 4},  {Full, 4},  {Full, 4}};
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(i + 1);
        check();
        EXPECT_EQ(stage(), int(i) + 2);
        EXPECT_EQ(player.outputLevel(), table[i].playback);
        EXPECT_EQ(mixer.master().left, master0 + 7500 * table[i].masterSteps); // 32768 up to 62768
    }
    // Stage 1 started the alarm sound once, looped; stage 2 woke the desktop.
    EXPECT_EQ(player.plays(), QStringList{"alarm.wav"});
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(desktop.wakeRequests, 1);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Alarm, TheScreenIsKeptAwakeFromTheFirstStageUntilTheRingingEnds)
{
    // Each way a ringing alarm ends lets the screen blank again.
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const Ending endings[] = {
        {"silenced", [this] { core->SilenceAlarm(); }},
        {"the alarm dialog's Close after the alarm minute",
         [this] {
             core->AlarmStage = 0;
             setFace(7, 16);
             check();
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        core->AlarmStage = 0;
        setFace(7, 15);
        desktop.keepAwakeRequests = 0;
        EXPECT_FALSE(desktop.keptAwake);
        check();
        EXPECT_TRUE(desktop.keptAwake);
        EXPECT_FALSE(desktop.keepAwakeReason.isEmpty());
        check(11);
        EXPECT_TRUE(desktop.keptAwake);
        EXPECT_EQ(desktop.keepAwakeRequests, 1);
        ending.end();
        EXPECT_FALSE(desktop.keptAwake);
    }
}

TEST_F(Alarm, TheLoopedSoundStartsAgainWhenItEnds)
{
    check();
    ASSERT_TRUE(player.finishPlay());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.openFile(), folder.file("alarm.wav"));
}

TEST_F(AlarmAndWindow, StageThreeBringsTheClockBackFromTheTrayOrFromBeingIconified)
{
    struct Away { const char* name; std::function<void()> putAway; };
    const Away ways[] = {
        {"in the tray", [] { ClockForm->hide(); }},
        {"iconified by the window manager", [] {
             ClockForm->show();
             ClockForm->setWindowState(Qt::WindowMinimized);
         }},
    };
    for (const Away& away : ways) {
        SCOPED_TRACE(away.name);
        core->AlarmStage = 0;
        away.putAway();
        check(2);
        EXPECT_FALSE(ClockForm->isVisible() && !ClockForm->isMinimized());
        check();
        EXPECT_TRUE(ClockForm->isVisible());
        EXPECT_FALSE(ClockForm->isMinimized());
        core->SilenceAlarm();
    }
}

TEST_F(AlarmAndWindow, StageThreeLeavesAClockOnTheScreenAloneStageFourBringsItToTheFront)
{
    ClockForm->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(EventsUntil([&] { return QApplication::activeWindow() == &other; }));
    check(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    check();
    EXPECT_TRUE(EventsUntil([&] { return QApplication::activeWindow() == ClockForm; }));
}

TEST_F(Alarm, WithoutEscalationNoVolumeIsTouched)
{
    writeOptions(true);
    const platform::LineLevels master = mixer.master();
    check(12);
    EXPECT_EQ(player.acceptedWords("wave"), std::vector<std::uint32_t>{});
    EXPECT_EQ(player.outputLevel(), Full);
    EXPECT_EQ(mixer.master().left, master.left);
    EXPECT_EQ(desktop.wakeRequests, 1); // stages 2 to 4 still run
    core->SilenceAlarm();
    EXPECT_EQ(player.acceptedWords("wave"), std::vector<std::uint32_t>{});
}

TEST_F(Alarm, StageTwoStartsTheWakeUpWithoutWaitingAndSilencingEndsIt)
{
    check(1);
    EXPECT_EQ(desktop.wakeRequests, 0);
    check(1);
    // The wake-up is under way when the stage is over: the next checks go on meanwhile.
    EXPECT_TRUE(desktop.waking);
    EXPECT_EQ(stage(), 3);
    check(2);
    EXPECT_EQ(desktop.wakeRequests, 1);
    core->SilenceAlarm();
    EXPECT_FALSE(desktop.waking);
}

TEST_F(Alarm, SilencingStopsTheSoundAtAnyStageAndLocksTheAlarmOutForSixtyChecks)
{
    for (int stagesRun : {1, 4, 11}) {
        SCOPED_TRACE(stagesRun);
        core->AlarmStage = 0;
        check(stagesRun);
        core->SilenceAlarm();
        EXPECT_EQ(stage(), -60);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.outputLevel(), Percent50); // the bells that follow play at half volume
    }
    // Still in the alarm minute: 60 checks count back up to 0 without a new start ...
    player.calls.clear();
    check(60);
    EXPECT_EQ(stage(), 0);
    EXPECT_TRUE(player.calls.isEmpty());
    // ... and only the next one may start it again.
    check();
    EXPECT_EQ(stage(), 2);
}

TEST_F(Alarm, SilencingWhatDoesNotRingChangesNothing)
{
    core->AlarmStage = -30;
    core->SilenceAlarm();
    EXPECT_EQ(stage(), -30);
    core->AlarmStage = 0;
    core->SilenceAlarm();
    EXPECT_EQ(stage(), 0);
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(Alarm, StartsOnlyInItsMinuteWithTheAlarmOn)
{
    setFace(7, 14);
    check();
    EXPECT_EQ(stage(), 0);
    core->SetAlarmOn(false);
    setFace(7, 15);
    check();
    EXPECT_EQ(stage(), 0);
    // Switched off while it rings, it rings on; past its minute it rings on too.
    core->SetAlarmOn(true);
    check();
    core->SetAlarmOn(false);
    setFace(7, 16);
    check();
    EXPECT_EQ(stage(), 3);
}

TEST_F(Alarm, TheDialogsCloseWithinTheMinuteEndsTheLockOut)
{
    check(3);
    core->SilenceAlarm();
    core->AlarmStage = 0; // what the alarm dialog's "Close" does
    check();
    EXPECT_EQ(stage(), 2);
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(Alarm, BellsCutOffTheAlarmAndAOnceBellRepeatsWhileTheLoopIsOn)
{
    core->ActiveAlarmTime = platform::EncodeTime(7, 29, 0, 0);
    setFace(7, 29);
    core->BellAndAlarmCheck();
    ASSERT_EQ(stage(), 2);
    setFace(7, 30);
    core->BellAndAlarmCheck(); // seven bells: six to their end, then one
    EXPECT_EQ(player.openFile(), folder.file("onebell.wav"));
    EXPECT_EQ(stage(), 3); // the stages go on
    ASSERT_TRUE(player.finishPlay());
    EXPECT_EQ(player.openFile(), folder.file("onebell.wav")); // the loop flag repeats the bell
    EXPECT_TRUE(player.isPlaying());
    core->SilenceAlarm();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(Alarm, AnUnreadableOptionsFileStillLetsTheUserSilenceIt)
{
    check(3);
    ASSERT_TRUE(QFile::remove(folder.file("clockopts.fil")));
    ASSERT_TRUE(QDir(folder.path()).mkdir("clockopts.fil")); // cannot be read, even by root
    const std::uint16_t level = player.outputLevel();

    EXPECT_THROW(core->SilenceAlarm(), platform::InOutError);
    EXPECT_EQ(stage(), -60);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.outputLevel(), level); // the volume reset needs the escalation flag

    // A ringing whose options cannot be read still rises through its stages, and says
    // why once.
    errors.texts.clear();
    core->AlarmStage = 0;
    check(4);
    EXPECT_EQ(stage(), 5);
    EXPECT_EQ(desktop.wakeRequests, 2); // this ringing's stage 2 as well as the first's
    ASSERT_EQ(errors.texts.size(), 1);
}

// No sound output: the device cannot be opened for any sound.
TEST_F(AlarmAndWindow, WithoutSoundOutputTheAlarmStillRisesReportsOnceAndIsSilenced)
{
    player.unplayable << folder.file("alarm.wav");
    ClockForm->hide(); // in the tray
    check(12);
    EXPECT_EQ(stage(), 13);
    EXPECT_EQ(desktop.wakeRequests, 1);        // the screen is woken
    EXPECT_TRUE(desktop.keptAwake);
    EXPECT_TRUE(ClockForm->isVisible());           // and the clock comes back
    ASSERT_EQ(errors.texts.size(), 1) << errors.texts.join('\n').toStdString();
    EXPECT_TRUE(errors.texts[0].contains("alarm.wav"));
    core->SilenceAlarm();
    EXPECT_EQ(stage(), -60);
    EXPECT_FALSE(desktop.keptAwake);
    // The next ringing says it again, once.
    core->AlarmStage = 0;
    check(6);
    EXPECT_EQ(errors.texts.size(), 2);
}

TEST_F(Alarm, AReadOnlyOptionsFileStillLetsTheUserSilenceIt)
{
    check(3);
    ASSERT_TRUE(QFile(folder.file("clockopts.fil")).setPermissions(QFile::ReadOwner | QFile::ReadGroup));
    core->SilenceAlarm();
    EXPECT_EQ(stage(), -60);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.outputLevel(), Percent50);
}

} // namespace
