#include "SoundPlayer.h"

#include "Options.h"
#include "common_unit.h"
#include "platform/Errors.h"
#include "platform/HandlerGuard.h"
#include "platform/OutputVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <utility>

TSoundPlayer* soundPlayer = nullptr;

namespace {

constexpr int FullPercent = 100;
constexpr std::uint32_t FullVolumeWord = 0xFFFFFFFF;

// A play to its end is waited for at most its length and this margin (the output takes a
// moment to open); one whose length is not known, at most this long.
constexpr int WaitMarginMs = 1000;
constexpr std::uint32_t LongestWaitMs = 60000;

// The master level is stepped a fixed amount per channel, never past these bounds.
constexpr std::uint16_t StepUpBelow = 58000;
constexpr std::uint16_t StepDownAbove = 7500;
constexpr std::uint16_t MasterStep = 7500;
const QString MasterWord = QStringLiteral("vol");

// Beside the options: "found-left found-right set-left set-right", levels of 0 to 65535.
QString RaisedLevelFileName() { return FolderOfPath(OptionsFileName()) + QStringLiteral(".clockopts.level"); }

// The levels of both channels. A mute says nothing of the level under it: a user who
// mutes a ringing alarm still gets the level back that the ringing found.
bool SameLevels(const platform::LineLevels& a, const platform::LineLevels& b)
{
    return a.left == b.left && a.right == b.right;
}

bool FileExists(const QString& fileName) { return !fileName.isEmpty() && QFileInfo(fileName).isFile(); }

bool Accepted(std::uint32_t (*set)(std::uint32_t, std::uint32_t), std::uint32_t device, std::uint32_t word)
{
    try {
        return set(device, word) == platform::MMSYSERR_NOERROR;
    } catch (...) {
        return false; // a call that raises counts as refused
    }
}

} // namespace

std::uint32_t VolumeWord(std::int32_t percent)
{
    if (percent == FullPercent)
        return FullVolumeWord;
    const auto level = std::uint32_t(std::int64_t(percent / 100.0 * 65536.0));
    return level + level * 65536u;
}

TSoundPlayer::TSoundPlayer(QObject* parent) : QObject(parent)
{
    MediaPlayer1 = platform::CreateMediaPlayer();
    MediaPlayer1->OnNotify = [this](platform::NotifyValue) { MediaPlayer1Notify(); };
    MediaPlayer1->OnFailure = [this](const QString& error, bool fileAtFault) { PlayerFailed(error, fileAtFault); };
    WaitLimit = new QTimer(this);
    WaitLimit->setSingleShot(true);
    connect(WaitLimit, &QTimer::timeout, this, [this] { EndWait(); });
}

TSoundPlayer::~TSoundPlayer()
{
    if (soundPlayer == this)
        soundPlayer = nullptr;
}

// ---------------------------------------------------------------------------------------
// The player

void TSoundPlayer::ClosePlayer()
{
    try {
        MediaPlayer1->Close();
    } catch (...) {
        // Closing before a new play must never fail visibly.
    }
    CurrentFile.clear();
    CurrentFailed = {};
    CurrentLooped = false;
    FirstPass = false;
    EndWait();
}

void TSoundPlayer::EndWait()
{
    if (!WaitEnded)
        return;
    WaitLimit->stop();
    QMetaObject::invokeMethod(this, std::exchange(WaitEnded, {}), Qt::QueuedConnection);
}

void TSoundPlayer::Start(const QString& fileName, Failed failed, bool looped)
{
    CurrentFile = fileName;
    CurrentFailed = failed;
    CurrentLooped = looped;
    FirstPass = !looped;
    try {
        // A single play notifies from its open on; the loop's notifications start with
        // its play.
        if (!looped)
            MediaPlayer1->SetNotify(true);
        MediaPlayer1->FileName = fileName;
        MediaPlayer1->Open();
        if (looped)
            MediaPlayer1->SetNotify(true);
        MediaPlayer1->Play();
    } catch (const platform::PlayerError& error) {
        ClosePlayer();
        if (looped) {
            // Nothing rings, so nothing is to be started again: a later sound (a bell)
            // must not loop in its place.
            LoopPlayback = false;
        }
        if (!failed)
            throw;
        failed(QString::fromUtf8(error.what()), dynamic_cast<const platform::UnplayableFile*>(&error) != nullptr);
    }
}

void TSoundPlayer::PlayerFailed(const QString& error, bool fileAtFault)
{
    const Failed failed = std::exchange(CurrentFailed, {});
    if (std::exchange(CurrentLooped, false))
        LoopPlayback = false;
    CurrentFile.clear();
    EndWait();
    if (failed)
        failed(error, fileAtFault);
    else
        platform::reportError(error);
}

bool TSoundPlayer::PlaySoundOnce(const QString& fileName, Failed failed)
{
    if (!FileExists(fileName))
        return false;
    ClosePlayer();
    Start(fileName, std::move(failed), false);
    return true;
}

bool TSoundPlayer::PlaySoundToEnd(const QString& fileName, std::function<void()> ended, Failed failed)
{
    if (!FileExists(fileName))
        return false;
    ClosePlayer();
    Start(fileName, std::move(failed), false);
    WaitEnded = ended ? std::move(ended) : [] {};
    std::uint32_t length = platform::UnknownSoundLength;
    try {
        if (MediaPlayer1->DeviceID() != 0)
            length = MediaPlayer1->Length();
    } catch (...) {
    }
    WaitLimit->start(int(std::min(length, LongestWaitMs)) + WaitMarginMs);
    if (MediaPlayer1->DeviceID() == 0)
        EndWait(); // it failed at once
    return true;
}

bool TSoundPlayer::PlaySoundLooped(const QString& fileName, std::int32_t percent, Failed failed)
{
    if (!FileExists(fileName))
        return false;
    LoopPlayback = true;
    // Before the open, so it addresses the device of the sound still open, if any.
    if (percent > 0)
        SetPlaybackVolume(percent);
    ClosePlayer();
    Start(fileName, std::move(failed), true);
    return true;
}

void TSoundPlayer::StopSound()
{
    LoopPlayback = false;
    try {
        MediaPlayer1->SetNotify(false);
        MediaPlayer1->Stop();
    } catch (...) {
        // Nothing open: nothing to stop.
    }
    EndWait();
}

bool TSoundPlayer::IsPlaying(const QString& fileName) const
{
    if (fileName.isEmpty() || CurrentFile != fileName || MediaPlayer1->DeviceID() == 0)
        return false;
    try {
        return (LoopPlayback && CurrentLooped) || MediaPlayer1->Mode() == platform::PlayerMode::Playing;
    } catch (...) {
        return false;
    }
}

bool TSoundPlayer::SoundingOnce() const
{
    if (!FirstPass || MediaPlayer1->DeviceID() == 0)
        return false;
    try {
        return MediaPlayer1->Mode() == platform::PlayerMode::Playing;
    } catch (...) {
        return false;
    }
}

void TSoundPlayer::MediaPlayer1Notify()
{
    try {
        platform::MediaPlayer& player = *MediaPlayer1;
        // The notification of an earlier command can arrive while the sound still plays.
        if (player.Mode() != platform::PlayerMode::Stopped && player.Position() != player.Length()) {
            player.SetNotify(true);
            return;
        }
        // Only the looped sound comes round again: a sound played once (a bell that cut
        // into the alarm, "Try") is over at its end, whatever the loop says.
        if (LoopPlayback && CurrentLooped) {
            FirstPass = false;
            player.SetNotify(true);
            player.Rewind();
            player.Play();
            player.SetNotify(true);
        } else {
            ClosePlayer();
        }
    } catch (...) {
        // No file open (a late notification) or a failing device: nothing to do.
    }
}

void TSoundPlayer::SetPlaybackVolume(std::int32_t percent)
{
    if (percent == 0) {
        try {
            MediaPlayer1->Stop();
        } catch (...) {
        }
        return;
    }
    const std::uint32_t word = VolumeWord(percent);
    // The device by every number it may go by, first the player's own; the first
    // output that takes the word ends the search.
    const std::uint32_t id = MediaPlayer1->DeviceID();
    const std::uint32_t candidates[] = {id, MediaPlayer1->Handle(), id - 1, id - 2, id - 3};
    for (auto* set : {&platform::midiOutSetVolume, &platform::waveOutSetVolume}) {
        for (std::uint32_t device : candidates) {
            if (Accepted(set, device, word))
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The master level. The mixer is made and opened by the first step of a ringing alarm:
// opening the sound card's mixer connects to the sound server, which a clock that never
// rings need not do.

void TSoundPlayer::StepMasterVolume(bool up)
{
    try {
        if (!Mixer)
            Mixer = platform::CreateAudioMixer();
        Mixer->Open();
        platform::LineLevels levels;
        if (!ReadLineVolume(MasterWord, MasterWord, levels))
            return;
        auto step = [up](std::uint16_t level) -> std::uint16_t {
            if (up)
                return level < StepUpBelow ? std::uint16_t(level + MasterStep) : level;
            return level > StepDownAbove ? std::uint16_t(level - MasterStep) : level;
        };
        // The level to go back to: the one the first step found, or the one the user
        // chose meanwhile (a level other than the last step left).
        if (!MasterFound || (MasterSet && !SameLevels(levels, *MasterSet)))
            MasterFound = levels;
        levels.left = step(levels.left);
        levels.right = step(levels.right);
        // The level as the mixer reads it back: a card with coarse steps (ALSA's 0..31,
        // say) rounds what was written, and the rounded level is the one the next step
        // and the end of the ringing will find, unless the user moves it.
        if (WriteLineVolume(MasterWord, MasterWord, levels)) {
            platform::LineLevels written;
            MasterSet = ReadLineVolume(MasterWord, MasterWord, written) ? written : levels;
            NoteRaisedMasterVolume();
        }
    } catch (...) {
        // A mixer that fails leaves the level as it was.
    }
}

void TSoundPlayer::RestoreMasterVolume()
{
    const std::optional<platform::LineLevels> found = std::exchange(MasterFound, std::nullopt);
    const std::optional<platform::LineLevels> set = std::exchange(MasterSet, std::nullopt);
    if (!found || !set || !Mixer)
        return;
    QFile::remove(RaisedLevelFileName());
    try {
        platform::LineLevels now;
        if (!ReadLineVolume(MasterWord, MasterWord, now)) {
            // The sound server may have gone and come back since the last step: a mixer
            // opened anew reads the level it has now.
            Mixer.reset();
            if (!ReadLineVolume(MasterWord, MasterWord, now))
                return;
        }
        // The level the ringing found, under the mute the user has now.
        if (SameLevels(now, *set))
            WriteLineVolume(MasterWord, MasterWord, {found->left, found->right, now.mute});
    } catch (...) {
        // A mixer that fails leaves the level as it is.
    }
}

void TSoundPlayer::NoteRaisedMasterVolume()
{
    // A note that cannot be written costs only the recovery after a kill.
    const QString name = RaisedLevelFileName();
    QDir().mkpath(FolderOfPath(name));
    QSaveFile note(name);
    if (!note.open(QIODevice::WriteOnly))
        return;
    note.write(QStringLiteral("%1 %2 %3 %4\n")
                   .arg(MasterFound->left)
                   .arg(MasterFound->right)
                   .arg(MasterSet->left)
                   .arg(MasterSet->right)
                   .toLatin1());
    note.commit();
}

void TSoundPlayer::RecoverRaisedMasterVolume()
{
    QFile note(RaisedLevelFileName());
    if (!note.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> words = note.read(100).simplified().split(' ');
    note.close();
    note.remove();
    // A note that does not read as four levels is no note of ours: it changes nothing.
    std::uint16_t level[4] = {};
    if (words.size() != 4)
        return;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = words[i].toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return;
        level[i] = std::uint16_t(value);
    }
    platform::LineLevels now;
    if (!ReadLineVolume(MasterWord, MasterWord, now) || !SameLevels(now, {level[2], level[3], false}))
        return;
    WriteLineVolume(MasterWord, MasterWord, {level[0], level[1], now.mute});
}

bool TSoundPlayer::FindMixerLine(const QString& destinationWord, const QString& lineWord, int& destination, int& line)
{
    // The last name containing the word wins.
    auto lastMatch = [](const QStringList& names, const QString& word) {
        int found = -1;
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].toLower().contains(word.toLower()))
                found = i;
        }
        return found;
    };
    try {
        // Made and opened here when no step has made it yet.
        if (!Mixer) {
            Mixer = platform::CreateAudioMixer();
            Mixer->Open();
        }
        destination = lastMatch(Mixer->DestinationNames(), destinationWord);
        if (destination < 0)
            return false;
        line = lastMatch(Mixer->LineNames(destination), lineWord);
        return line >= 0;
    } catch (...) {
        return false;
    }
}

bool TSoundPlayer::ReadLineVolume(const QString& destinationWord, const QString& lineWord,
                                  platform::LineLevels& levels)
{
    try {
        int destination = 0, line = 0;
        return FindMixerLine(destinationWord, lineWord, destination, line)
               && Mixer->ReadLevels(destination, line, levels);
    } catch (...) {
        return false;
    }
}

bool TSoundPlayer::WriteLineVolume(const QString& destinationWord, const QString& lineWord,
                                   const platform::LineLevels& levels)
{
    try {
        int destination = 0, line = 0;
        return FindMixerLine(destinationWord, lineWord, destination, line)
               && Mixer->WriteLevels(destination, line, levels);
    } catch (...) {
        return false;
    }
}
