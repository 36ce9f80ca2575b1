#pragma once
// Tsounds: the hidden window through which every sound of the program goes. It plays a
// file once, to its end, or over and over (the alarm), sets the playback volume and steps
// the sound card's master level. Shown, it is the Sound Selection dialog, through which
// the user picks a sound file, hears it, or chooses no sound.

#include "platform/AudioMixer.h"
#include "platform/MediaPlayer.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class Tsounds : public QWidget {
    Q_OBJECT
public:
    explicit Tsounds(QWidget* parent = nullptr);
    ~Tsounds() override;

    // Parts, in the order the window declares them. The controls are made the first time
    // the window is shown, and are empty until then.
    QLineEdit* sndfile_edit = nullptr;
    QLabel* snd_label = nullptr;
    QFileDialog* OpenDialog1 = nullptr; // made when first needed
    QPushButton* sndsel_btn = nullptr;
    QPushButton* sndtst_btn = nullptr;
    QPushButton* nosnd_btn = nullptr;
    std::unique_ptr<platform::MediaPlayer> MediaPlayer1;
    QPushButton* done_btn = nullptr;

    // While set, every sound that ends is started again; only StopSound clears it.
    bool LoopPlayback = false;
    // Ends the wait of SelectSoundFile.
    bool SelectionDone = false;

    // The player. Each play first closes what was open, so a new sound cuts off the old;
    // a file that does not exist plays nothing and leaves the sound that plays alone.
    // A file that exists but cannot be played raises platform::PlayerError.
    bool PlaySoundOnce(const QString& fileName);
    // Blocks this thread, dispatching nothing, until the sound has ended; whileWaiting,
    // if given, runs every few milliseconds meanwhile (it must not play sounds).
    bool PlaySoundToEnd(const QString& fileName, std::function<void()> whileWaiting = {});
    // A percentage of 0 or less leaves the volume as it is.
    void PlaySoundLooped(const QString& fileName, std::int32_t percent);
    void StopSound();
    // 0 stops the player instead.
    void SetPlaybackVolume(std::int32_t percent);
    void StepMasterVolume(bool up);

    // The mixer line whose destination and line names contain the words (the last match
    // of each wins), and its levels.
    bool FindMixerLine(const QString& destinationWord, const QString& lineWord, int& destination, int& line);
    bool ReadLineVolume(const QString& destinationWord, const QString& lineWord, platform::LineLevels& levels);
    bool WriteLineVolume(const QString& destinationWord, const QString& lineWord, const platform::LineLevels& levels);

    // The Sound Selection dialog: shows the window with a starting file and a label text,
    // waits while everything else goes on running, and returns the file name then shown.
    QString SelectSoundFile(const QString& startFile, const QString& labelText);

    // Handlers.
    void FormCreate();
    void FormClose();
    void MediaPlayer1Notify();
    void sndsel_btnClick();
    void OpenDialog1SelectionChange(const QString& fileName);
    void sndtst_btnClick();
    void nosnd_btnClick();
    void done_btnClick();

    // Showing the window makes its controls first.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    QFileDialog* OpenDialog();
    void ClosePlayer();
    std::unique_ptr<platform::TAudioMixer> Mixer;
};

// The 32-bit output volume word for a percentage: the 16-bit level in both halves.
std::uint32_t VolumeWord(std::int32_t percent);

extern Tsounds* sounds;
