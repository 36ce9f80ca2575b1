#pragma once
// TSoundPlayer: the player through which every sound of the program goes, with no widget.
// It plays a file once, to its end, or over and over (the alarm), sets the playback
// volume and steps the sound card's master level. The clock's duties drive it, and so do
// the Sound Selection dialog and the alarm dialog's "Try".
//
// Nothing here waits for the sound output: a play returns at once, "to its end" calls
// back when the sound has ended (at the latest its length and a margin after it was
// asked for), and a failure found once the play is under way (an output that cannot be
// opened or went away, a file that is no sound) comes to the play's own failure handler,
// or without one to the standard error report.

#include "platform/AudioMixer.h"
#include "platform/MediaPlayer.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

class TSoundPlayer : public QObject {
    Q_OBJECT
public:
    // The error's text and whether the file is at fault (missing, unreadable, no sound)
    // rather than the output.
    using Failed = std::function<void(const QString& error, bool fileAtFault)>;

    explicit TSoundPlayer(QObject* parent = nullptr);
    ~TSoundPlayer() override;

    std::unique_ptr<platform::MediaPlayer> MediaPlayer1;
    // While set, the looped sound is started again whenever it ends; only StopSound clears
    // it. A sound played once or to its end (a bell cutting into the alarm, "Try") is
    // played once whatever it says.
    bool LoopPlayback = false;

    // Each play first closes what was open, so a new sound cuts off the old; a file that
    // does not exist plays nothing, leaves the sound that plays alone and gives false.
    // A file that cannot be played goes to `failed`; without one, a failure found at
    // once raises platform::PlayerError and one found later is reported.
    bool PlaySoundOnce(const QString& fileName, Failed failed = {});
    // `ended` runs once, from the event loop, when this sound is over: at its end, when it
    // is cut off or fails, and at the latest its length and a margin after this call, so
    // a sequence of sounds goes on even over an output that does not play.
    bool PlaySoundToEnd(const QString& fileName, std::function<void()> ended, Failed failed = {});
    // A percentage of 0 or less leaves the volume as it is.
    bool PlaySoundLooped(const QString& fileName, std::int32_t percent, Failed failed = {});
    void StopSound();
    // 0 stops the player instead.
    void SetPlaybackVolume(std::int32_t percent);
    // One step of the master level. The first step after a restore notes the level it
    // found, so that RestoreMasterVolume can put it back; a step that finds the level
    // moved since the last one notes that level instead (the user's choice).
    void StepMasterVolume(bool up);
    // The master level back where the steps found it, unless it was moved since the last
    // step (by the user, or another program): that level is then left as it is.
    void RestoreMasterVolume();
    // At start: a clock killed outright while its alarm had raised the master level left
    // a note of it beside the options; the level goes back if it still stands where that
    // ringing left it. Without a note nothing is opened.
    void RecoverRaisedMasterVolume();
    // The file is open and sounding, or looped and about to sound again.
    bool IsPlaying(const QString& fileName) const;
    // A sound played once (a bell, a test) is on its first pass: not to be cut off.
    bool SoundingOnce() const;

    // The mixer line whose destination and line names contain the words (the last match
    // of each wins), and its levels.
    bool FindMixerLine(const QString& destinationWord, const QString& lineWord, int& destination, int& line);
    bool ReadLineVolume(const QString& destinationWord, const QString& lineWord, platform::LineLevels& levels);
    bool WriteLineVolume(const QString& destinationWord, const QString& lineWord, const platform::LineLevels& levels);

    void MediaPlayer1Notify();

private:
    // The note of the level the ringing found and the one its last step left, kept while
    // the level is raised, so that a clock killed meanwhile puts it back at its next start.
    void NoteRaisedMasterVolume();
    // Opens and plays the file; a failure found at once goes to `failed`, or is raised.
    void Start(const QString& fileName, Failed failed, bool looped);
    void ClosePlayer();
    void PlayerFailed(const QString& error, bool fileAtFault);
    // The play that waits to its end is over: its `ended` runs from the event loop.
    void EndWait();

    std::unique_ptr<platform::TAudioMixer> Mixer;
    std::optional<platform::LineLevels> MasterFound; // the level before the steps
    std::optional<platform::LineLevels> MasterSet;   // the level the last step left
    QString CurrentFile;                 // the file of the play now open
    bool CurrentLooped = false;          // it was started by PlaySoundLooped
    bool FirstPass = false;              // a sound played once has not yet been repeated
    Failed CurrentFailed;                // its failure handler
    std::function<void()> WaitEnded;     // the play to its end now under way
    QTimer* WaitLimit = nullptr;         // its length and a margin
};

// The 32-bit output volume word for a percentage: the 16-bit level in both halves.
std::uint32_t VolumeWord(std::int32_t percent);

// The program's one player, made at start.
extern TSoundPlayer* soundPlayer;
