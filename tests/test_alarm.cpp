// The alarm's ringing sequence with a recording player, mixer and desktop: the stage
// table, escalation off, silencing and its lock-out, the alarm dialog's "Close" within the
// alarm minute, and bells that fall into a ringing alarm.
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Options.h"
#include "SoundPlayer.h"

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
        soundPlayer = new TSoundPlayer;
        // The duties need no window; only what the alarm asks of the window is tried with one.
        if (withWindow) {
            ClockForm = new TClockForm;
            core = ClockForm->Core;
        } else {
            core = new TClockCore;
        }
        core->Timer1->stop(); // the checks are run by hand; a tick would set the face to the real time
        core->Alarm->ActiveAlarmTime = platform::EncodeTime(7, 15, 0, 0);
        core->Alarm->SetAlarmOn(true);
        setFace(7, 15);
    }
    ~Alarm() override
    {
        if (ClockForm)
            delete ClockForm;
        else
            delete core;
        delete soundPlayer;
    }

    void writeOptions(bool noEscalate, const QString& sound = QStringLiteral("alarm.wav"))
    {
        OptionsRecord options = DefaultOptions();
        SetAlarmSoundFile(options, sound.isEmpty() ? QString() : folder.file(sound));
        options.NoEscalate = AsFlag(noEscalate);
        folder.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&options), sizeof options));
    }
    void setFace(int hour, int minute) { core->FaceTime = platform::EncodeTime(hour, minute, 10, 0); }
    void check(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            core->Alarm->AlarmCheck(core->Hour(), core->Minute());
            QCoreApplication::processEvents(); // what the player finds out comes from the event loop
        }
    }
    void makeOptionsUnreadable()
    {
        ASSERT_TRUE(QFile::remove(folder.file("clockopts.fil")));
        ASSERT_TRUE(QDir(folder.path()).mkdir("clockopts.fil")); // cannot be read, even by root
    }
    std::int32_t stage() const { return core->Alarm->AlarmStage; }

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
        {"silenced", [this] { core->Alarm->SilenceAlarm(); }},
        {"the alarm dialog's Close after the alarm minute",
         [this] {
             core->Alarm->AlarmStage = 0;
             setFace(7, 16);
             check();
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        core->Alarm->AlarmStage = 0;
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
        core->Alarm->AlarmStage = 0;
        away.putAway();
        check(2);
        EXPECT_FALSE(ClockForm->isVisible() && !ClockForm->isMinimized());
        check();
        EXPECT_TRUE(ClockForm->isVisible());
        EXPECT_FALSE(ClockForm->isMinimized());
        core->Alarm->SilenceAlarm();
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
    core->Alarm->SilenceAlarm();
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
    core->Alarm->SilenceAlarm();
    EXPECT_FALSE(desktop.waking);
}

TEST_F(Alarm, SilencingStopsTheSoundAtAnyStageAndLocksTheAlarmOutForSixtyChecks)
{
    for (int stagesRun : {1, 4, 11}) {
        SCOPED_TRACE(stagesRun);
        core->Alarm->AlarmStage = 0;
        check(stagesRun);
        core->Alarm->SilenceAlarm();
        EXPECT_EQ(stage(), -60);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.outputLevel(), Percent50); // the bells that follow play at half volume
    }
    // Still in the alarm minute: 60 checks count back up to 0 without a new start ...
    QCoreApplication::processEvents(); // the stopped play's last notification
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
    core->Alarm->AlarmStage = -30;
    core->Alarm->SilenceAlarm();
    EXPECT_EQ(stage(), -30);
    core->Alarm->AlarmStage = 0;
    core->Alarm->SilenceAlarm();
    EXPECT_EQ(stage(), 0);
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(Alarm, StartsOnlyInItsMinuteWithTheAlarmOn)
{
    setFace(7, 14);
    check();
    EXPECT_EQ(stage(), 0);
    core->Alarm->SetAlarmOn(false);
    setFace(7, 15);
    check();
    EXPECT_EQ(stage(), 0);
    // Switched off while it rings, it rings on; past its minute it rings on too.
    core->Alarm->SetAlarmOn(true);
    check();
    core->Alarm->SetAlarmOn(false);
    setFace(7, 16);
    check();
    EXPECT_EQ(stage(), 3);
}

TEST_F(Alarm, TheDialogsCloseWithinTheMinuteEndsTheLockOut)
{
    check(3);
    core->Alarm->SilenceAlarm();
    core->Alarm->AlarmStage = 0; // what the alarm dialog's "Close" does
    check();
    EXPECT_EQ(stage(), 2);
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(Alarm, BellsCutOffTheAlarmWhichComesBackAtTheCheckAfterThem)
{
    core->Alarm->ActiveAlarmTime = platform::EncodeTime(7, 29, 0, 0);
    setFace(7, 29);
    core->BellAndAlarmCheck();
    ASSERT_EQ(stage(), 2);
    setFace(7, 30);
    core->BellAndAlarmCheck(); // seven bells: six to their end, then one
    EXPECT_EQ(player.openFile(), folder.file("sixbells.wav"));
    EXPECT_EQ(stage(), 2); // the check goes on when the even bells have ended
    ASSERT_TRUE(player.finishPlay());
    EXPECT_TRUE(EventsUntil([this] { return !core->Striking; }));
    EXPECT_EQ(player.openFile(), folder.file("onebell.wav"));
    EXPECT_EQ(stage(), 3); // the stages go on
    check(); // the one bell still sounds: not cut off
    EXPECT_EQ(player.openFile(), folder.file("onebell.wav"));
    ASSERT_TRUE(player.finishPlay());
    EXPECT_EQ(player.openFile(), folder.file("onebell.wav")); // the loop flag repeats the bell ...
    check();
    EXPECT_EQ(player.openFile(), folder.file("alarm.wav")); // ... until the alarm comes back
    EXPECT_EQ(player.outputLevel(), Percent50); // stage 4's volume
    core->Alarm->SilenceAlarm();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Alarm, AnUnreadableOptionsFileStillLetsTheUserSilenceIt)
{
    check(3);
    makeOptionsUnreadable();

    // The escalation flag read earlier in this ringing says the volume is reset.
    EXPECT_THROW(core->Alarm->SilenceAlarm(), platform::InOutError);
    EXPECT_EQ(stage(), -60);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.outputLevel(), Percent50);

    // A ringing whose options cannot be read at all still rises through its stages, says
    // why once, and moves no level: with no flag read, nothing escalates.
    errors.texts.clear();
    player.volumeCalls.clear();
    const std::uint16_t master = mixer.master().left;
    core->Alarm->AlarmStage = 0;
    check(12);
    EXPECT_EQ(stage(), 13);
    EXPECT_EQ(desktop.wakeRequests, 2); // this ringing's stage 2 as well as the first's
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_EQ(mixer.master().left, master);
    EXPECT_THROW(core->Alarm->SilenceAlarm(), platform::InOutError);
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_EQ(stage(), -60);
}

TEST_F(Alarm, OptionsUnreadableAtAStepKeepTheDoNotEscalateFlagReadBefore)
{
    writeOptions(true);
    const std::uint16_t master = mixer.master().left;
    check(2);
    makeOptionsUnreadable();
    check(10); // stages 3 to 12: the master steps and the playback volume would come here
    EXPECT_EQ(stage(), 13);
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_EQ(mixer.master().left, master);
    EXPECT_TRUE(player.isPlaying()); // the sound read at stage 1 rings on
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_THROW(core->Alarm->SilenceAlarm(), platform::InOutError);
    EXPECT_TRUE(player.volumeCalls.empty()); // nor on silencing
}

// The sound output absent when the alarm falls due, or lost while it rings: each check
// finds it not sounding and starts it again at the stage's volume, one report per ringing.
TEST_F(Alarm, ASoundThatIsNotHeardIsStartedAgainAtEachCheckAtTheStagesVolume)
{
    player.outputAbsent = "There is no sound device: none";
    check(3);
    EXPECT_EQ(player.plays(), QStringList({"alarm.wav", "alarm.wav", "alarm.wav"}));
    EXPECT_FALSE(player.isOpen());
    player.outputAbsent.clear(); // the output is back
    check();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.acceptedWords("wave").back(), VolumeWord(50)); // stage 4's volume
    check(2);
    EXPECT_EQ(player.plays().size(), 4); // sounding: not started again

    // Lost during the ringing, twice: it comes back each time, said once.
    ASSERT_TRUE(player.loseOutput("The sound output went away."));
    check();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(player.loseOutput("The sound output went away."));
    check();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.plays().size(), 6);
    EXPECT_EQ(errors.texts, QStringList({"There is no sound device: none", "The sound output went away."}));
    EXPECT_EQ(stage(), 9); // the stages rose all the while
    core->Alarm->SilenceAlarm();
    EXPECT_FALSE(player.isPlaying());
}

// A chosen sound that cannot be played gives way to the default alarm sound, and the
// report names the file that failed; "No Sound" stays silent.
TEST_F(Alarm, AChosenSoundThatCannotBePlayedGivesWayToTheDefaultAlarmSound)
{
    folder.write("BigBellALARM.wav", "RIFF");
    folder.write("notes.wav", "these are words, not a sound");
    player.unplayableLater << folder.file("notes.wav");
    struct Case {
        const char* what;
        QString sound;      // as chosen
        QString reportHas;  // the report names it; empty: no report
        QString heard;      // the file that rings; empty: silence
    };
    const Case cases[] = {
        {"moved or deleted", "gone.wav", folder.file("gone.wav"), folder.file("BigBellALARM.wav")},
        {"a text file named .wav", "notes.wav", folder.file("notes.wav"), folder.file("BigBellALARM.wav")},
        {"No Sound", "", "", ""},
        {"a sound that plays", "alarm.wav", "", folder.file("alarm.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeOptions(false, c.sound);
        errors.texts.clear();
        core->Alarm->AlarmStage = 0;
        check(6);
        EXPECT_EQ(player.openFile(), c.heard);
        EXPECT_EQ(player.isPlaying(), !c.heard.isEmpty());
        if (c.reportHas.isEmpty()) {
            EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join('\n').toStdString();
        } else {
            ASSERT_EQ(errors.texts.size(), 1) << errors.texts.join('\n').toStdString();
            EXPECT_TRUE(errors.texts[0].contains(c.reportHas)) << errors.texts[0].toStdString();
        }
        core->Alarm->SilenceAlarm();
    }
}

// No sound output: the device cannot be opened for any sound.
TEST_F(AlarmAndWindow, WithoutSoundOutputTheAlarmStillRisesReportsOnceAndIsSilenced)
{
    player.outputAbsent = "There is no sound device: none";
    ClockForm->hide(); // in the tray
    check(12);
    EXPECT_EQ(stage(), 13);
    EXPECT_EQ(desktop.wakeRequests, 1);        // the screen is woken
    EXPECT_TRUE(desktop.keptAwake);
    EXPECT_TRUE(ClockForm->isVisible());           // and the clock comes back
    ASSERT_EQ(errors.texts.size(), 1) << errors.texts.join('\n').toStdString();
    EXPECT_TRUE(errors.texts[0].contains("no sound device"));
    EXPECT_EQ(player.plays().size(), 12); // tried at every check
    core->Alarm->SilenceAlarm();
    EXPECT_EQ(stage(), -60);
    EXPECT_FALSE(desktop.keptAwake);
    // The next ringing says it again, once.
    core->Alarm->AlarmStage = 0;
    check(6);
    EXPECT_EQ(errors.texts.size(), 2);
}

TEST_F(Alarm, AReadOnlyOptionsFileStillLetsTheUserSilenceIt)
{
    check(3);
    ASSERT_TRUE(QFile(folder.file("clockopts.fil")).setPermissions(QFile::ReadOwner | QFile::ReadGroup));
    core->Alarm->SilenceAlarm();
    EXPECT_EQ(stage(), -60);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.outputLevel(), Percent50);
}

} // namespace
