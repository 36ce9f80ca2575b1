// The sound player against the recording player: which commands each operation issues,
// how notifications are answered, the volume words and the devices they are offered to.
#include "sound_unit.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class SoundPlayer : public ::testing::Test {
protected:
    SoundPlayer()
    {
        for (const char* name : {"a.wav", "b.wav", "c.mid"})
            folder.write(QLatin1String(name), "RIFF");
        sounds = new Tsounds;
    }
    ~SoundPlayer() override { delete sounds; }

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
    EXPECT_TRUE(sounds->PlaySoundOnce(file("a.wav")));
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
    sounds->PlaySoundOnce(file("a.wav"));
    const qsizetype mark = player.calls.size();
    EXPECT_FALSE(sounds->PlaySoundOnce(file("missing.wav")));
    EXPECT_FALSE(sounds->PlaySoundToEnd(file("missing.wav")));
    sounds->PlaySoundLooped(file("missing.wav"), 50);
    sounds->PlaySoundLooped(QString(), 50);
    EXPECT_TRUE(callsSince(mark).isEmpty());
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_FALSE(sounds->LoopPlayback);
    EXPECT_EQ(player.openFile(), file("a.wav"));
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(SoundPlayer, PlaySoundToEndWaitsForTheSoundAndClosesIt)
{
    EXPECT_TRUE(sounds->PlaySoundToEnd(file("a.wav")));
    EXPECT_EQ(player.calls, QStringList({"Close", "Open notify " + file("a.wav"), "Play wait", "Close"}));
    // Its notifications, handled afterwards, find nothing open and change nothing.
    EXPECT_GT(player.pendingNotifications(), 0);
    player.deliverNotifications();
    EXPECT_EQ(player.calls.size(), 4);
    EXPECT_FALSE(player.isOpen());
}

TEST_F(SoundPlayer, AFileThatCannotBePlayedRaisesThePlayerErrorAfterClosing)
{
    player.unplayable << file("b.wav");
    EXPECT_THROW(sounds->PlaySoundToEnd(file("b.wav")), platform::PlayerError);
    EXPECT_EQ(player.calls.last(), "Close");
    EXPECT_FALSE(player.isOpen());
    EXPECT_THROW(sounds->PlaySoundOnce(file("b.wav")), platform::PlayerError);
    EXPECT_THROW(sounds->PlaySoundLooped(file("b.wav"), 0), platform::PlayerError);
}

TEST_F(SoundPlayer, ALoopedSoundStartsAgainAtEveryEndUntilStopSound)
{
    sounds->PlaySoundLooped(file("a.wav"), 0);
    EXPECT_TRUE(sounds->LoopPlayback);
    EXPECT_EQ(player.calls, QStringList({"Close", "Open " + file("a.wav"), "Play notify"}));
    EXPECT_TRUE(player.volumeCalls.empty()); // 0 %: the volume stays as it is

    for (int round = 0; round < 3; ++round) {
        const qsizetype mark = player.calls.size();
        ASSERT_TRUE(player.finishPlay());
        EXPECT_EQ(callsSince(mark), QStringList({"Rewind notify", "Play"}));
        EXPECT_TRUE(player.isPlaying());
    }

    const qsizetype mark = player.calls.size();
    sounds->StopSound();
    EXPECT_FALSE(sounds->LoopPlayback);
    player.deliverNotifications(); // the play is notified as aborted
    EXPECT_EQ(callsSince(mark), QStringList({"Stop quiet", "Close"}));
    EXPECT_FALSE(player.isOpen());
}

TEST_F(SoundPlayer, ASoundPlayedOnceDuringTheLoopIsRepeatedUntilStopSound)
{
    sounds->PlaySoundLooped(file("a.wav"), 0);
    sounds->PlaySoundOnce(file("b.wav"));
    // The cut-off alarm's late notification is judged by the new sound, which plays on.
    player.deliverNotifications();
    EXPECT_EQ(player.openFile(), file("b.wav"));
    EXPECT_TRUE(player.isPlaying());

    player.finishPlay();
    player.finishPlay();
    EXPECT_EQ(player.plays(), QStringList({"a.wav", "b.wav", "b.wav", "b.wav"}));

    sounds->StopSound();
    player.deliverNotifications();
    EXPECT_FALSE(player.isOpen());
}

TEST_F(SoundPlayer, PlaySoundToEndDuringTheLoopPlaysOnceAndTheLoopDoesNotComeBack)
{
    sounds->PlaySoundLooped(file("a.wav"), 0);
    sounds->PlaySoundToEnd(file("b.wav"));
    player.deliverNotifications();
    EXPECT_EQ(player.plays(), QStringList({"a.wav", "b.wav (to end)"}));
    EXPECT_FALSE(player.isOpen());
    EXPECT_TRUE(sounds->LoopPlayback); // still set: only StopSound clears it
}

TEST_F(SoundPlayer, StopSoundWithNothingOpenDoesNothing)
{
    EXPECT_NO_THROW(sounds->StopSound());
    player.deliverNotifications();
    EXPECT_EQ(player.calls, QStringList({"Stop quiet"}));
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(SoundPlayer, ANotificationWithNothingOpenChangesNothingEvenWhileLooping)
{
    sounds->LoopPlayback = true;
    sounds->MediaPlayer1Notify();
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(SoundPlayer, NotificationsAreHandledWhenEventsAreDispatched)
{
    sounds->PlaySoundOnce(file("a.wav"));
    sounds->StopSound(); // the play is notified as aborted, later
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
    sounds->SetPlaybackVolume(c.percent);
    EXPECT_EQ(player.acceptedWords("midi"), std::vector<std::uint32_t>{c.word});
    EXPECT_EQ(player.acceptedWords("wave"), std::vector<std::uint32_t>{c.word});
    EXPECT_EQ(player.outputLevel(), c.word & 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeWords,
                         ::testing::Values(VolumeCase{20, 0x33333333}, VolumeCase{30, 0x4CCC4CCC},
                                           VolumeCase{40, 0x66666666}, VolumeCase{50, 0x80008000},
                                           VolumeCase{60, 0x99999999}, VolumeCase{70, 0xB333B333},
                                           VolumeCase{80, 0xCCCCCCCC}, VolumeCase{90, 0xE666E666},
                                           VolumeCase{100, 0xFFFFFFFF}, VolumeCase{1, 0x028F028F}));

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
    const std::uint32_t handle = sounds->MediaPlayer1->Handle();
    player.accepts = [](const QString&, std::uint32_t) { return false; };
    sounds->SetPlaybackVolume(50); // nothing open: the device number is 0
    const std::vector<std::uint32_t> idle{0, handle, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD};
    EXPECT_EQ(DevicesTried(player, "midi"), idle);
    EXPECT_EQ(DevicesTried(player, "wave"), idle);
    EXPECT_EQ(player.volumeCalls.front().output, "midi"); // MIDI first, then wave

    // With a file open (device 1) the Linux outputs take the third candidate, 0; a
    // candidate that raises counts as refused.
    sounds->PlaySoundOnce(file("a.wav"));
    player.volumeCalls.clear();
    player.accepts = [](const QString&, std::uint32_t device) {
        if (device == 1)
            throw std::runtime_error("no such device");
        return device == 0;
    };
    sounds->SetPlaybackVolume(70);
    EXPECT_EQ(DevicesTried(player, "midi"), (std::vector<std::uint32_t>{1, handle, 0}));
    EXPECT_EQ(DevicesTried(player, "wave"), (std::vector<std::uint32_t>{1, handle, 0}));
    EXPECT_EQ(player.outputLevel(), 45875);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(SoundPlayer, ZeroPercentStopsThePlayerAndChangesNoVolume)
{
    sounds->PlaySoundOnce(file("a.wav"));
    sounds->SetPlaybackVolume(0);
    EXPECT_EQ(player.calls.last(), "Stop");
    EXPECT_TRUE(player.volumeCalls.empty());
    EXPECT_NO_THROW(sounds->SetPlaybackVolume(0)); // nothing open: ignored
}

TEST_F(SoundPlayer, TheLoopVolumeIsSetBeforeTheNewFileIsOpened)
{
    sounds->PlaySoundOnce(file("a.wav"));
    sounds->PlaySoundLooped(file("b.wav"), 20);
    // Device 1 is the sound still open; the Linux output takes device 0.
    EXPECT_EQ(DevicesTried(player, "wave").front(), 1u);
    EXPECT_EQ(player.acceptedWords("wave"), std::vector<std::uint32_t>{0x33333333});
    EXPECT_EQ(player.openFile(), file("b.wav"));
}

} // namespace
