// The sound player against the recording player: which commands each operation issues,
// how notifications are answered, the volume words and the devices they are offered to.
#include "SoundPlayer.h"

#include "fakes/EventsUntil.h"
#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

class SoundPlayer : public ::testing::Test {
protected:
    SoundPlayer()
    {
        for (const char* name : {"a.wav", "b.wav", "c.mid"})
            folder.write(QLatin1String(name), "RIFF");
        soundPlayer = new TSoundPlayer;
    }
    ~SoundPlayer() override { delete soundPlayer; }

    QString file(const char* name) const { return folder.file(QLatin1String(name)); }
    // Commands issued from now on.
    QStringList callsSince(qsizetype mark) const { return player.calls.mid(mark); }

    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingErrorReport errors;
};

TEST_F(SoundPlayer, PlaySoundOnceOpensWithNotifyPlaysAndIsClosedByTheEndNotification)
{
    EXPECT_TRUE(soundPlayer->PlaySoundOnce(file("a.wav")));
    EXPECT_EQ(player.calls, QStringList({"Close", "Open notify " + file("a.wav"), "Play"}));
    EXPECT_TRUE(player.isPlaying());

    // The open's notification comes while the sound plays: it only asks for the next one.
    player.deliverNotifications();
    EXPECT_EQ(player.calls.size(), 3);
    EXPECT_TRUE(player.isPlaying());

    // The end closes the player; the notification asked for above rides on that close.
    ASSERT_TRUE(player.finishPlay());
    EXPECT_EQ(player.calls.last(), "Close notify");
    EXPECT_FALSE(player.isOpen());
}

TEST_F(SoundPlayer, AMissingFileLeavesTheSoundThatPlaysAlone)
{
    soundPlayer->PlaySoundOnce(file("a.wav"));
    const qsizetype mark = player.calls.size();
    EXPECT_FALSE(soundPlayer->PlaySoundOnce(file("missing.wav")));
    bool ended = false;
    EXPECT_FALSE(soundPlayer->PlaySoundToEnd(file("missing.wav"), [&] { ended = true; }));
    EXPECT_FALSE(soundPlayer->PlaySoundLooped(file("missing.wav"), 50));
    EXPECT_FALSE(soundPlayer->PlaySoundLooped(QString(), 50));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended); // false: the caller goes on at once
    EXPECT_TRUE(callsSince(mark).isEmpty());
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_FALSE(soundPlayer->LoopPlayback);
    EXPECT_EQ(player.openFile(), file("a.wav"));
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(SoundPlayer, PlaySoundToEndReturnsAtOnceAndCallsBackOnceWhenTheSoundIsOver)
{
    // However the sound is over (its end, a stop, another sound, the output going away),
    // the caller hears of it exactly once, from the event loop, and the player is closed.
    const std::vector<std::pair<const char*, std::function<void()>>> endings{
        {"its end", [&] { player.finishPlay(); }},
        {"StopSound", [] { soundPlayer->StopSound(); }},
        {"another sound", [&] { soundPlayer->PlaySoundOnce(file("b.wav")); }},
        {"the output lost", [&] { player.loseOutput("The sound output went away."); }},
    };
    for (const auto& [how, end] : endings) {
        int ended = 0;
        player.calls.clear();
        ASSERT_TRUE(soundPlayer->PlaySoundToEnd(file("a.wav"), [&] { ++ended; }, [](const QString&, bool) {}));
        EXPECT_EQ(player.calls, QStringList({"Close", "Open notify " + file("a.wav"), "Play"})) << how;
        player.deliverNotifications(); // the open's notification: the sound goes on
        EXPECT_EQ(ended, 0) << how;
        end();
        EXPECT_TRUE(EventsUntil([&] { return ended > 0; })) << how;
        QCoreApplication::processEvents();
        EXPECT_EQ(ended, 1) << how;
        EXPECT_NE(player.openFile(), file("a.wav")) << how;
        soundPlayer->StopSound();
        player.deliverNotifications();
    }
}

TEST_F(SoundPlayer, APlayToItsEndOverAnOutputThatDoesNotPlayEndsAfterItsLengthAndAMargin)
{
    // The fake's sound is a second long and never ends by itself here, as over a stalled
    // output: the wait ends after its length and a second's margin, long before the minute
    // that a sound of no known length is given. Judged by the order of events, which a
    // loaded machine keeps: timers that fall due together run in the order of their times.
    // The marks are precise timers; the wait's may come up to 5 % early.
    constexpr int LengthAndMarginMs = 1000 + 1000;
    bool ended = false, beforeItsTime = false, longAfter = false;
    QTimer early, late;
    early.setTimerType(Qt::PreciseTimer);
    late.setTimerType(Qt::PreciseTimer);
    early.setSingleShot(true);
    late.setSingleShot(true);
    QObject::connect(&early, &QTimer::timeout, [&] { beforeItsTime = !ended; });
    // The call back comes through the event loop: so does this mark's.
    QObject::connect(&late, &QTimer::timeout, [&] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { longAfter = !ended; }, Qt::QueuedConnection);
    });
    early.start(LengthAndMarginMs * 9 / 10);
    ASSERT_TRUE(soundPlayer->PlaySoundToEnd(file("a.wav"), [&] { ended = true; }));
    late.start(2 * LengthAndMarginMs);
    EXPECT_TRUE(EventsUntil([&] { return ended || longAfter; }, 70000));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(beforeItsTime) << "it ended before its length and the margin";
    EXPECT_FALSE(longAfter) << "it ended long after its length and the margin";
    EXPECT_TRUE(player.isPlaying()); // left to play on: a later sound cuts it off
}

TEST_F(SoundPlayer, PlaySoundToEndDuringTheLoopPlaysOnceAndTheLoopDoesNotComeBack)
{
    soundPlayer->PlaySoundLooped(file("a.wav"), 0);
    bool ended = false;
    soundPlayer->PlaySoundToEnd(file("b.wav"), [&] { ended = true; });
    player.deliverNotifications();
    ASSERT_TRUE(player.finishPlay());
    EXPECT_TRUE(EventsUntil([&] { return ended; }));
    EXPECT_EQ(player.plays(), QStringList({"a.wav", "b.wav"}));
    EXPECT_FALSE(player.isOpen());
    EXPECT_TRUE(soundPlayer->LoopPlayback); // still set: only StopSound clears it
}

TEST_F(SoundPlayer, AFileThatCannotBePlayedGoesToTheFailureHandlerOrIsRaisedWithoutOne)
{
    player.unplayable << file("b.wav");
    struct Failure {
        QString error;
        bool fileAtFault = false;
    };
    std::vector<Failure> failures;
    const TSoundPlayer::Failed failed = [&](const QString& error, bool fileAtFault) {
        failures.push_back({error, fileAtFault});
    };
    EXPECT_TRUE(soundPlayer->PlaySoundOnce(file("b.wav"), failed));
    EXPECT_TRUE(soundPlayer->PlaySoundLooped(file("b.wav"), 0, failed));
    EXPECT_FALSE(soundPlayer->LoopPlayback); // nothing rings, so nothing loops
    bool ended = false;
    EXPECT_TRUE(soundPlayer->PlaySoundToEnd(file("b.wav"), [&] { ended = true; }, failed));
    EXPECT_TRUE(EventsUntil([&] { return ended; }));
    ASSERT_EQ(failures.size(), 3u);
    for (const Failure& f : failures) {
        EXPECT_TRUE(f.error.contains(file("b.wav"))) << f.error.toStdString();
        EXPECT_TRUE(f.fileAtFault);
    }
    EXPECT_FALSE(player.isOpen());

    // Without a handler a failure found at once is raised, for the caller's report.
    EXPECT_THROW(soundPlayer->PlaySoundOnce(file("b.wav")), platform::UnplayableFile);
    EXPECT_THROW(soundPlayer->PlaySoundLooped(file("b.wav"), 0), platform::PlayerError);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(SoundPlayer, AFailureFoundLaterGoesToThePlaysHandlerOrToTheReport)
{
    // The output absent: the open is accepted and fails from the event loop.
    player.outputAbsent = "There is no sound device: gone";
    QStringList failures;
    soundPlayer->PlaySoundLooped(file("a.wav"), 0, [&](const QString& error, bool fileAtFault) {
        failures << error + (fileAtFault ? " (file)" : " (output)");
    });
    EXPECT_TRUE(soundPlayer->IsPlaying(file("a.wav"))); // not known yet
    EXPECT_TRUE(EventsUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures, QStringList({"There is no sound device: gone (output)"}));
    EXPECT_FALSE(soundPlayer->IsPlaying(file("a.wav")));
    EXPECT_FALSE(soundPlayer->LoopPlayback);

    // A file that is no sound, found by the output: the file at fault. Without a handler
    // the failure goes to the standard report.
    player.outputAbsent.clear();
    player.unplayableLater << file("b.wav");
    soundPlayer->PlaySoundOnce(file("b.wav"));
    EXPECT_TRUE(EventsUntil([&] { return !errors.texts.isEmpty(); }));
    EXPECT_TRUE(errors.texts.constFirst().contains(file("b.wav")));
    EXPECT_TRUE(failures.size() == 1);
}

TEST_F(SoundPlayer, IsPlayingSaysWhetherThatFileSoundsOrLoops)
{
    EXPECT_FALSE(soundPlayer->IsPlaying(file("a.wav")));
    EXPECT_FALSE(soundPlayer->IsPlaying(QString()));
    soundPlayer->PlaySoundLooped(file("a.wav"), 0);
    EXPECT_TRUE(soundPlayer->IsPlaying(file("a.wav")));
    EXPECT_FALSE(soundPlayer->IsPlaying(file("b.wav")));
    player.finishPlay(); // started again at once
    EXPECT_TRUE(soundPlayer->IsPlaying(file("a.wav")));
    // A bell cuts the loop off and loops in its place: the alarm's file no longer sounds.
    soundPlayer->PlaySoundOnce(file("b.wav"));
    EXPECT_FALSE(soundPlayer->IsPlaying(file("a.wav")));
    EXPECT_TRUE(soundPlayer->IsPlaying(file("b.wav")));
    // The output goes away.
    ASSERT_TRUE(player.loseOutput("The sound output went away."));
    EXPECT_FALSE(soundPlayer->IsPlaying(file("b.wav")));
    EXPECT_EQ(errors.texts, QStringList({"The sound output went away."}));
    soundPlayer->StopSound();
}

TEST_F(SoundPlayer, ALoopedSoundStartsAgainAtEveryEndUntilStopSound)
{
    soundPlayer->PlaySoundLooped(file("a.wav"), 0);
    EXPECT_TRUE(soundPlayer->LoopPlayback);
    EXPECT_EQ(player.calls, QStringList({"Close", "Open " + file("a.wav"), "Play notify"}));
    EXPECT_TRUE(player.volumeCalls.empty()); // 0 %: the volume stays as it is

    for (int round = 0; round < 3; ++round) {
        const qsizetype mark = player.calls.size();
        ASSERT_TRUE(player.finishPlay());
        EXPECT_EQ(callsSince(mark), QStringList({"Rewind notify", "Play"}));
        EXPECT_TRUE(player.isPlaying());
    }

    const qsizetype mark = player.calls.size();
    soundPlayer->StopSound();
    EXPECT_FALSE(soundPlayer->LoopPlayback);
    player.deliverNotifications(); // the play is notified as aborted
    EXPECT_EQ(callsSince(mark), QStringList({"Stop quiet", "Close"}));
    EXPECT_FALSE(player.isOpen());
}

TEST_F(SoundPlayer, ASoundPlayedOnceDuringTheLoopIsPlayedOnceAndEnds)
{
    // A bell or "Try" cutting into the alarm: however it is played, it ends at its end;
    // the alarm's own check starts the loop again.
    const std::vector<std::pair<const char*, std::function<void()>>> plays{
        {"once", [&] { soundPlayer->PlaySoundOnce(file("b.wav")); }},
        {"to its end", [&] { soundPlayer->PlaySoundToEnd(file("b.wav"), {}); }},
    };
    for (const auto& [how, play] : plays) {
        const qsizetype before = player.plays().size();
        soundPlayer->PlaySoundLooped(file("a.wav"), 0);
        play();
        // The cut-off alarm's late notification is judged by the new sound, which plays on.
        player.deliverNotifications();
        EXPECT_EQ(player.openFile(), file("b.wav")) << how;
        EXPECT_TRUE(player.isPlaying()) << how;

        ASSERT_TRUE(player.finishPlay()) << how;
        EXPECT_FALSE(player.isOpen()) << how;
        EXPECT_EQ(player.plays().mid(before), QStringList({"a.wav", "b.wav"})) << how;
        EXPECT_FALSE(soundPlayer->IsPlaying(file("a.wav"))) << how;
        soundPlayer->StopSound();
        player.deliverNotifications();
        QCoreApplication::processEvents();
    }
}

TEST_F(SoundPlayer, StopSoundWithNothingOpenDoesNothing)
{
    EXPECT_NO_THROW(soundPlayer->StopSound());
    player.deliverNotifications();
    EXPECT_EQ(player.calls, QStringList({"Stop quiet"}));
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(SoundPlayer, ANotificationWithNothingOpenChangesNothingEvenWhileLooping)
{
    soundPlayer->LoopPlayback = true;
    soundPlayer->MediaPlayer1Notify();
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(SoundPlayer, NotificationsAreHandledWhenEventsAreDispatched)
{
    soundPlayer->PlaySoundOnce(file("a.wav"));
    soundPlayer->StopSound(); // the play is notified as aborted, later
    EXPECT_TRUE(player.isOpen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.isOpen());
}

struct VolumeCase {
    int percent;
    std::uint32_t word;
};

class VolumeWords : public SoundPlayer, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeWords, EachPercentageHasItsWordOnBothOutputs)
{
    const VolumeCase c = GetParam();
    EXPECT_EQ(VolumeWord(c.percent), c.word);
    soundPlayer->SetPlaybackVolume(c.percent);
    EXPECT_EQ(player.acceptedWords("midi"), std::vector<std::uint32_t>{c.word});
    EXPECT_EQ(player.acceptedWords("wave"), std::vector<std::uint32_t>{c.word});
    EXPECT_EQ(player.outputLevel(), c.word & 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeWords,
                         ::testing::Values(VolumeCase{20, 0x33333333}, VolumeCase{30, 0x4CCC4CCC},
                                           VolumeCase{40, 0x66666666}, VolumeCase{50, 0x80008000},
                                           VolumeCase{60, 0x99999999}, VolumeCase{70, 0xB333B333},
                                           VolumeCase{80, 0xCCCCCCCC}, VolumeCase{90, 0xE666E666},
                                           VolumeCase{100, 0xFFFFFFFF}, VolumeCase{1, 0x028F028F}),
                         [](const auto& info) { return "percent" + std::to_string(info.param.percent); });

std::vector<std::uint32_t> DevicesTried(const FakeMediaPlayer& player, const QString& output)
{
    std::vector<std::uint32_t> devices;
    for (const auto& call : player.volumeCalls) {
        if (call.output == output)
            devices.push_back(call.device);
    }
    return devices;
}

TEST_F(SoundPlayer, TheVolumeIsOfferedToFiveDevicesInTurnUntilOneTakesIt)
{
    const std::uint32_t handle = soundPlayer->MediaPlayer1->Handle();
    player.accepts = [](const QString&, std::uint32_t) { return false; };
    soundPlayer->SetPlaybackVolume(50); // nothing open: the device number is 0
    const std::vector<std::uint32_t> idle{0, handle, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD};
    EXPECT_EQ(DevicesTried(player, "midi"), idle);
    EXPECT_EQ(DevicesTried(player, "wave"), idle);
    EXPECT_EQ(player.volumeCalls.front().output, "midi"); // MIDI first, then wave

    // With a file open (device 1) the Linux outputs take the third candidate, 0; a
    // candidate that raises counts as refused.
    soundPlayer->PlaySoundOnce(file("a.wav"));
    player.volumeCalls.clear();
    player.accepts = [](const QString&, std::uint32_t device) {
        if (device == 1)
            throw std::runtime_error("no such device");
        return device == 0;
    };
    soundPlayer->SetPlaybackVolume(70);
    EXPECT_EQ(DevicesTried(player, "midi"), (std::vector<std::uint32_t>{1, handle, 0}));
    EXPECT_EQ(DevicesTried(player, "wave"), (std::vector<std::uint32_t>{1, handle, 0}));
    EXPECT_EQ(player.outputLevel(), 45875);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(SoundPlayer, ZeroPercentStopsThePlayerAndChangesNoVolume)
{
    soundPlayer->PlaySoundOnce(file("a.wav"));
    soundPlayer->SetPlaybackVolume(0);
    EXPECT_EQ(player.calls.last(), "Stop");
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_NO_THROW(soundPlayer->SetPlaybackVolume(0)); // nothing open: ignored
}

TEST_F(SoundPlayer, TheLoopVolumeIsSetBeforeTheNewFileIsOpened)
{
    soundPlayer->PlaySoundOnce(file("a.wav"));
    soundPlayer->PlaySoundLooped(file("b.wav"), 20);
    // Device 1 is the sound still open; the Linux output takes device 0.
    EXPECT_EQ(DevicesTried(player, "wave").front(), 1u);
    EXPECT_EQ(player.acceptedWords("wave"), std::vector<std::uint32_t>{0x33333333});
    EXPECT_EQ(player.openFile(), file("b.wav"));
}

} // namespace
