// The alarm's ringing sequence with a recording player, mixer and desktop: the stage
// table, escalation off, silencing and the one ringing a calendar day, the alarm dialog's
// "Close" within the alarm minute, bells that fall into a ringing alarm, and the master
// level put back at every end.
#include "AlarmUnit.h"
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Options.h"
#include "SoundPlayer.h"

#include "fakes/EventsUntil.h"
#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/FilesAsAnotherUser.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/SettableClocks.h"
#include "platform/Errors.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr std::uint16_t Percent20 = 13107, Percent50 = 32768, Full = 65535;

class Alarm : public ::testing::Test {
protected:
    explicit Alarm(bool withWindow = false)
    {
        folder.write("alarm.wav", "RIFF");
        for (const char* bell : {"onebell.wav", "sixbells.wav", "BigBellALARM.wav"})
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
        options.AlarmTime = platform::EncodeTime(7, 15, 0, 0);
        options.AlarmOn = AsFlag(true);
        SetAlarmSoundFile(options, sound.isEmpty() ? QString() : folder.file(sound));
        options.NoEscalate = AsFlag(noEscalate);
        folder.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&options), sizeof options));
    }
    void setFace(int hour, int minute, int day = 0)
    {
        core->FaceTime = wall = day + platform::EncodeTime(hour, minute, 10, 0);
    }
    void check(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            core->Alarm->AlarmCheck(TClockCore::MinuteOf(core->FaceTime));
            QCoreApplication::processEvents(); // what the player finds out comes from the event loop
        }
    }
    void makeOptionsUnreadable()
    {
        ASSERT_TRUE(QFile::remove(folder.file("clockopts.fil")));
        ASSERT_TRUE(QDir(folder.path()).mkdir("clockopts.fil")); // cannot be read, even by root
    }
    std::int32_t stage() const { return core->Alarm->AlarmStage; }
    // The alarm set anew, as at a start: it may ring again in this minute.
    void setAnew() { core->Alarm->SetAlarm(core->Alarm->ActiveAlarmTime); }
    // A new run of the clock's duties, with the alarm at 07:15 and on.
    void startAnew()
    {
        delete core;
        core = new TClockCore;
        core->Timer1->stop();
        core->Alarm->SetAlarm(platform::EncodeTime(7, 15, 0, 0));
        core->Alarm->SetAlarmOn(true);
    }

    platform::TDateTime wall = 0; // the local time the clock reads, as the face shows it
    LocalTimeFrom clock{wall};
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
             setFace(7, 16);
             core->Alarm->CloseSettings(core->Alarm->ActiveAlarmTime, true, TClockCore::MinuteOf(core->FaceTime));
         }},
        {"the alarm dialog's Close in the alarm minute, and the minute over",
         [this] {
             core->Alarm->CloseSettings(core->Alarm->ActiveAlarmTime, true, TClockCore::MinuteOf(core->FaceTime));
             EXPECT_TRUE(desktop.keptAwake); // due: it rings on
             setFace(7, 16);
             check();
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        setAnew();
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
        setAnew();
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

TEST_F(Alarm, SilencingStopsTheSoundAtAnyStageAndHoldsForThatDaysAlarmOnly)
{
    for (int stagesRun : {1, 4, 11}) {
        SCOPED_TRACE(stagesRun);
        setAnew();
        check(stagesRun);
        core->Alarm->SilenceAlarm();
        EXPECT_EQ(stage(), 0);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.outputLevel(), Percent50); // the bells that follow play at half volume
    }
    // The rest of the alarm minute, and the hour after it, start nothing ...
    QCoreApplication::processEvents(); // the stopped play's last notification
    player.calls.clear();
    check(20);
    setFace(7, 16);
    check();
    EXPECT_EQ(stage(), 0);
    EXPECT_TRUE(player.calls.isEmpty());
    // ... and the next day's alarm rings in its minute.
    setFace(7, 15, 1);
    check();
    EXPECT_EQ(stage(), 2);
    EXPECT_TRUE(player.isPlaying());
}

// Each calendar day's alarm rings once, whatever the computer and its clock do between the
// checks; the checks go by the face's local time, as a day's minutes show on it (the
// autumn's repeated hour shows the same minutes twice).
TEST_F(Alarm, EachCalendarDaysAlarmRingsOnceHoweverTheClockMoves)
{
    struct Time {
        int day, hour, minute;
    };
    enum Act { Check, Silence };
    struct Step {
        Act act;
        Time at;
        bool ringing; // after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"silenced, asleep over the night, woken at 07:45",
         {{Check, {0, 7, 15}, true}, {Silence, {0, 7, 15}, false}, {Check, {1, 7, 45}, true}}},
        {"silenced, asleep over the night, woken at 07:10",
         {{Check, {0, 7, 15}, true}, {Silence, {0, 7, 15}, false}, {Check, {1, 7, 10}, false},
          {Check, {1, 7, 15}, true}}},
        {"silenced, the clock set back over the alarm minute",
         {{Check, {0, 7, 15}, true}, {Silence, {0, 7, 16}, false}, {Check, {0, 7, 5}, false},
          {Check, {0, 7, 15}, false}, {Check, {0, 7, 20}, false}}},
        {"the hour repeated in the autumn: the same minutes of the face again",
         {{Check, {0, 7, 15}, true}, {Silence, {0, 7, 15}, false}, {Check, {0, 6, 59}, false},
          {Check, {0, 7, 15}, false}, {Check, {0, 7, 16}, false}}},
        {"rung late after a resume and silenced, then the clock set back",
         {{Check, {0, 7, 0}, false}, {Check, {0, 7, 40}, true}, {Silence, {0, 7, 40}, false},
          {Check, {0, 7, 15}, false}}},
        {"rung one day, not silenced, on into the next",
         {{Check, {0, 7, 15}, true}, {Check, {1, 7, 15}, true}}},
        {"rung one day, on over the night into the next day's alarm, silenced then",
         {{Check, {0, 7, 15}, true}, {Check, {1, 7, 40}, true}, {Silence, {1, 7, 40}, false},
          {Check, {1, 7, 41}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAnew();
        int i = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(++i);
            setFace(step.at.hour, step.at.minute, step.at.day);
            if (step.act == Check)
                check();
            else
                core->Alarm->SilenceAlarm();
            EXPECT_EQ(core->Alarm->Ringing(), step.ringing);
            EXPECT_EQ(player.isPlaying(), step.ringing);
        }
        core->Alarm->SilenceAlarm();
    }
}

TEST_F(Alarm, SilencingWhatDoesNotRingChangesNothing)
{
    core->Alarm->SilenceAlarm();
    EXPECT_EQ(stage(), 0);
    EXPECT_TRUE(player.calls.isEmpty());
    EXPECT_EQ(mixer.writes, 0);
    // Nor does it keep the day's alarm from ringing.
    check();
    EXPECT_EQ(stage(), 2);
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
    core->Alarm->CloseSettings(core->Alarm->ActiveAlarmTime, true, TClockCore::MinuteOf(core->FaceTime));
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
    EXPECT_FALSE(player.isOpen()); // the bell is struck once, not looped ...
    check();
    EXPECT_EQ(player.openFile(), folder.file("alarm.wav")); // ... and the alarm comes back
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
    EXPECT_EQ(stage(), 0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.outputLevel(), Percent50);

    // A ringing whose options cannot be read at all still rises through its stages, says
    // why once, and moves no level: with no flag read, nothing escalates.
    errors.texts.clear();
    player.volumeCalls.clear();
    const std::uint16_t master = mixer.master().left;
    setAnew();
    check(12);
    EXPECT_EQ(stage(), 13);
    EXPECT_EQ(desktop.wakeRequests, 2); // this ringing's stage 2 as well as the first's
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_EQ(mixer.master().left, master);
    EXPECT_THROW(core->Alarm->SilenceAlarm(), platform::InOutError);
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_EQ(stage(), 0);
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
        setAnew();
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
    EXPECT_EQ(stage(), 0);
    EXPECT_FALSE(desktop.keptAwake);
    // The next ringing says it again, once.
    setAnew();
    check(6);
    EXPECT_EQ(errors.texts.size(), 2);
}

TEST_F(Alarm, AReadOnlyOptionsFileRingsAndLetsTheUserSilenceIt)
{
    // A file the user may read but not write, opened as the user opens it (root would be
    // let through whatever the bits say): the alarm reads its sound and its flag from it.
    writeOptions(false);
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile(folder.file("clockopts.fil")).setPermissions(readable));
    ASSERT_TRUE(QFile(folder.path()).setPermissions(readable | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ExeGroup | QFile::ExeOther));
    const FilesAsAnotherUser user;
    check(3);
    EXPECT_EQ(player.openFile(), folder.file("alarm.wav"));
    EXPECT_EQ(player.outputLevel(), 26214); // the stages escalate: the flag was read
    EXPECT_NO_THROW(core->Alarm->SilenceAlarm());
    EXPECT_EQ(stage(), 0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.outputLevel(), Percent50);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join('\n').toStdString();
}

TEST_F(Alarm, OptionsUnreadableFromTheFirstStageRingTheDefaultSound)
{
    // The alarm was set and is on: not knowing which sound was chosen is no reason for
    // silence. Nothing escalates without the flag, and the error is said once.
    makeOptionsUnreadable();
    check(4);
    EXPECT_EQ(player.openFile(), folder.file("BigBellALARM.wav"));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_THROW(core->Alarm->SilenceAlarm(), platform::InOutError);
    EXPECT_FALSE(player.isPlaying());
}

// The alarm dialog's "Close" while the alarm rings. The ringing goes on only when the
// alarm is still on and due; any other Close ends it as a silencing does, and nothing that
// plays afterwards comes round again.
TEST_F(Alarm, TheDialogsCloseEndsARingingThatIsNoLongerDue)
{
    struct Case {
        const char* what;
        std::function<void(TAlarmForm&)> change;
        int closeMinute;     // the face's minute (of 07:xx) when Close is pressed
        int nextCheckMinute; // and at the check after it
        bool ringsAfterClose;
        bool ringsAfterNextCheck;
    };
    const Case cases[] = {
        {"switched off", [](TAlarmForm& form) { form.Alarmbtn->click(); }, 15, 15, false, false},
        {"another time", [](TAlarmForm& form) { form.AlarmTime1->setTime(QTime(8, 0)); }, 15, 15, false, false},
        {"closed past the alarm minute", [](TAlarmForm&) {}, 16, 16, false, false},
        {"still on and due", [](TAlarmForm&) {}, 15, 15, true, true},
        {"on and due, and the minute over", [](TAlarmForm&) {}, 15, 16, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeOptions(false);
        core->Alarm->SetAlarm(platform::EncodeTime(7, 15, 0, 0));
        core->Alarm->SetAlarmOn(true);
        setFace(7, 15);
        const platform::LineLevels master = mixer.master();
        check(9); // ringing at 100 %, the master level three steps up
        ASSERT_TRUE(player.isPlaying());
        ASSERT_NE(mixer.master().left, master.left);

        TAlarmForm form(core);
        form.show();
        c.change(form);
        setFace(7, c.closeMinute);
        form.CloseBtn->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(player.isPlaying(), c.ringsAfterClose);
        setFace(7, c.nextCheckMinute);
        check();
        EXPECT_EQ(player.isPlaying(), c.ringsAfterNextCheck);
        EXPECT_EQ(desktop.keptAwake, c.ringsAfterNextCheck);
        if (c.ringsAfterNextCheck) {
            EXPECT_EQ(stage(), 2); // afresh from the first stage
            core->Alarm->SilenceAlarm();
            EXPECT_FALSE(player.isPlaying());
        }
        // Ended, by Close or by the key: half volume for what follows, the master level
        // back where the ringing found it, and a bell or "Try" is heard once.
        EXPECT_EQ(player.outputLevel(), Percent50);
        EXPECT_EQ(mixer.master().left, master.left);
        ASSERT_TRUE(soundPlayer->PlaySoundOnce(folder.file("onebell.wav")));
        ASSERT_TRUE(player.finishPlay());
        EXPECT_FALSE(player.isOpen());
        check(2);
        EXPECT_FALSE(player.isOpen());
        core->Alarm->SilenceAlarm(); // a key now changes nothing
        EXPECT_FALSE(player.isOpen());
        core->Alarm->CloseSettings(core->Alarm->ActiveAlarmTime, false, TClockCore::MinuteOf(core->FaceTime));
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join('\n').toStdString();
}

TEST_F(Alarm, AKeyEndsARingingThatTheDialogsCloseLeftSounding)
{
    // Closed in the alarm minute, the alarm sounds on until the next check starts it
    // afresh; a key meanwhile is heard as at any stage.
    check(3);
    core->Alarm->CloseSettings(core->Alarm->ActiveAlarmTime, true, TClockCore::MinuteOf(core->FaceTime));
    ASSERT_TRUE(player.isPlaying());
    core->Alarm->SilenceAlarm();
    EXPECT_FALSE(player.isPlaying());
    check(10);
    EXPECT_FALSE(player.isOpen()); // locked out, as after any silencing
}

TEST_F(Alarm, TheMasterLevelGoesBackWhereTheRingingFoundItOrWhereTheUserPutIt)
{
    // The ringing steps the master level at stages 7 to 10 (after checks 7 to 10).
    struct Case {
        const char* what;
        int checksBefore;             // checks before the user's move
        std::function<void()> move;   // what the user does to the level then
        platform::LineLevels after;   // the master level once the ringing is silenced
    };
    const Case cases[] = {
        {"left alone", 12, [] {}, {32768, 32768, false}},
        {"turned down between the steps", 8, [this] { mixer.master() = {20000, 20000, false}; },
         {20000, 20000, false}},
        {"turned down after the last step", 12, [this] { mixer.master() = {20000, 20000, false}; },
         {20000, 20000, false}},
        {"muted after the last step", 12, [this] { mixer.master().mute = true; }, {32768, 32768, true}},
        {"muted between the steps", 8, [this] { mixer.master().mute = true; }, {32768, 32768, true}},
        {"one channel turned down", 12, [this] { mixer.master().right = 50000; }, {62768, 50000, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mixer.master() = {32768, 32768, false};
        setAnew();
        check(c.checksBefore);
        c.move();
        check(12 - c.checksBefore);
        core->Alarm->SilenceAlarm();
        EXPECT_EQ(mixer.master().left, c.after.left);
        EXPECT_EQ(mixer.master().right, c.after.right);
        EXPECT_EQ(mixer.master().mute, c.after.mute);
    }
    // Without escalation nothing is stepped, so nothing is put back either.
    writeOptions(true);
    mixer.master() = {10000, 10000, false};
    setAnew();
    check(12);
    mixer.master() = {15000, 15000, false};
    core->Alarm->SilenceAlarm();
    EXPECT_EQ(mixer.master().left, 15000);
}

// Cards whose controls have few steps round every level written: the level a step leaves
// reads back rounded, which is no move of the user's, so the level still goes back; a move
// of one step is the user's, and stands.
TEST_F(Alarm, OnAMixerWithCoarseStepsTheLevelGoesBackUnlessTheUserMovedIt)
{
    for (int steps : {31, 87, 127, 65536}) {
        SCOPED_TRACE(steps);
        mixer.steps = steps;
        const std::uint16_t found = mixer.rounded(26214); // 40 %
        const std::uint16_t oneStep = std::uint16_t(std::lround(65535.0 / steps));
        for (bool userMoves : {false, true}) {
            SCOPED_TRACE(userMoves ? "moved by the user a step down" : "left alone");
            mixer.master() = {found, found, false};
            setAnew();
            check(12);
            ASSERT_GT(mixer.master().left, found + 3 * 7000); // four steps up, rounded
            std::uint16_t left = mixer.master().left;
            if (userMoves) {
                left = mixer.rounded(std::uint16_t(mixer.master().left - oneStep));
                mixer.master().left = mixer.master().right = left;
            }
            core->Alarm->SilenceAlarm();
            const std::uint16_t expected = userMoves ? left : found;
            EXPECT_EQ(mixer.master().left, expected);
            EXPECT_EQ(mixer.master().right, expected);
        }
    }
}

// Every way the program ends mid-ringing puts the master level back and stops the sound.
TEST_F(AlarmAndWindow, TheProgramsEndMidRingingPutsTheMasterLevelBack)
{
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const Ending endings[] = {
        {"the session's end", [] { ClockForm->SessionEnded(); }},
        {"the window's close", [] { ClockForm->close(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        mixer.master() = {26214, 26214, false};
        setAnew();
        check(12);
        ASSERT_GT(mixer.master().left, 26214);
        ending.end();
        EXPECT_EQ(mixer.master().left, 26214);
        EXPECT_EQ(mixer.master().right, 26214);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(desktop.keptAwake);
    }
    // The options unreadable by then: the ringing still ends and the level goes back.
    mixer.master() = {26214, 26214, false};
    setAnew();
    check(12);
    makeOptionsUnreadable();
    ClockForm->SessionEnded();
    EXPECT_EQ(mixer.master().left, 26214);
    EXPECT_FALSE(player.isPlaying());
}

// A clock killed outright mid-ringing (no end of its own) puts the master level back at
// its next start, while the level still stands where the ringing left it.
TEST_F(Alarm, AClockKilledMidRingingPutsTheLevelBackAtItsNextStart)
{
    struct Case {
        const char* what;
        std::function<void()> meanwhile; // between the kill and the next start
        std::uint16_t after;
    };
    const Case cases[] = {
        {"left alone", [] {}, 26214},
        {"moved by the user", [this] { mixer.master() = {40000, 40000, false}; }, 40000},
        {"muted", [this] { mixer.master().mute = true; }, 26214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mixer.master() = {26214, 26214, false};
        setAnew();
        check(12);
        ASSERT_GT(mixer.master().left, 26214);
        // Killed: nothing of the clock ends its ringing. The next start has a new player.
        delete core;
        core = nullptr;
        delete soundPlayer;
        c.meanwhile();
        soundPlayer = new TSoundPlayer;
        soundPlayer->RecoverRaisedMasterVolume();
        EXPECT_EQ(mixer.master().left, c.after);
        EXPECT_EQ(mixer.master().right, c.after);
        // The note is used once.
        mixer.master() = {50000, 50000, false};
        soundPlayer->RecoverRaisedMasterVolume();
        EXPECT_EQ(mixer.master().left, 50000);
        startAnew();
        setFace(7, 15);
    }
    // A ringing that ended leaves no note behind.
    mixer.master() = {26214, 26214, false};
    check(12);
    core->Alarm->SilenceAlarm();
    mixer.master() = {50000, 50000, false};
    soundPlayer->RecoverRaisedMasterVolume();
    EXPECT_EQ(mixer.master().left, 50000);
}

// An alarm minute that no check saw (a resume from suspend, the clock set forward): the
// alarm rings at the first check after it when that comes less than an hour late.
TEST_F(Alarm, AnAlarmMinutePassedOverRingsWhenFoundLessThanAnHourLate)
{
    struct Time {
        int day, hour, minute;
    };
    struct Case {
        const char* what;
        std::optional<Time> before; // the check before; none: the first check of the run
        Time now;
        bool rings;
    };
    const Case cases[] = {
        {"woken at 07:16", Time{0, 7, 14}, Time{0, 7, 16}, true},
        {"set forward from 06:50 to 08:14", Time{0, 6, 50}, Time{0, 8, 14}, true},
        {"an hour late", Time{0, 6, 50}, Time{0, 8, 15}, false},
        {"a day asleep", Time{0, 7, 14}, Time{1, 7, 20}, true},
        {"ringing time already seen", Time{0, 7, 16}, Time{0, 7, 18}, false},
        {"set back over it", Time{0, 7, 30}, Time{0, 7, 10}, false},
        {"the first check of a run", std::nullopt, Time{0, 7, 16}, false},
        {"over midnight", Time{0, 23, 50}, Time{1, 7, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAnew();
        if (c.before) {
            setFace(c.before->hour, c.before->minute, c.before->day);
            check();
        }
        setFace(c.now.hour, c.now.minute, c.now.day);
        check();
        EXPECT_EQ(player.isPlaying(), c.rings);
        EXPECT_EQ(stage() > 0, c.rings);
        core->Alarm->SilenceAlarm();
    }
    // Off, it stays off.
    core->Alarm->SetAlarmOn(false);
    setAnew();
    setFace(7, 14);
    check();
    setFace(7, 20);
    check();
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
