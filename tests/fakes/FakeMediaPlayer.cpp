/*
 * Records the commands given to a media player and keeps just enough state to answer as one: open
 * or not, playing or not, and at the end or not. Each Player forwards its commands to the one
 * recorder, which logs them, changes state and queues notifications. These go back to the Player
 * created last, through the event loop or at once by deliverNotifications. Volume calls take a
 * separate path, through Output into setVolume.
 */
#include "fakes/FakeMediaPlayer.h"

#include "platform/Errors.h"

#include <QFileInfo>

namespace {
constexpr std::uint16_t OpenDeviceNumber = 1;
constexpr std::uint32_t PlayerHandle = 0x00010001;
constexpr std::uint32_t SoundLength = 1000;
constexpr std::uint32_t UnderWay = 500;
} // namespace

// The player the program owns: every command goes to the recorder.
class FakeMediaPlayer::Player final : public platform::MediaPlayer {
public:
    // The newest player becomes the one that notifications and failures go to.
    explicit Player(FakeMediaPlayer* recorder) : recorder_(recorder) { recorder_->player_ = this; }
    ~Player() override
    {
        // A player destroyed after a newer one was made must leave the newer one registered.
        if (recorder_ && recorder_->player_ == this)
            recorder_->player_ = nullptr;
    }

    void Open() override { recorder().open(FileName, take()); }
    void Close() override { recorder().close(take()); }
    void Play() override { recorder().play(take()); }
    void Stop() override { recorder().stop(take()); }
    void Rewind() override { recorder().rewind(take()); }
    platform::PlayerMode Mode() override { return recorder().mode(); }
    std::uint32_t Position() override { return recorder().position(); }
    std::uint32_t Length() override
    {
        recorder().requireOpen();
        return SoundLength;
    }
    // Answers 0 when nothing is open or the recorder is gone, where Mode, Position and Length
    // raise.
    std::uint16_t DeviceID() const override { return recorder_ && recorder_->open_ ? OpenDeviceNumber : 0; }
    std::uint32_t Handle() const override { return PlayerHandle; }

    void notify(platform::NotifyValue value)
    {
        if (OnNotify)
            OnNotify(value);
    }
    void fail(const QString& error, bool fileAtFault)
    {
        if (OnFailure)
            OnFailure(error, fileAtFault);
    }
    void detach() { recorder_ = nullptr; }

private:
    // Passes on only the notify part of the request. Left unset, it lets each command use its own
    // default: Play notifies, the others do not.
    FakeMediaPlayer::Request take()
    {
        return {TakeRequest().notify};
    }
    FakeMediaPlayer& recorder()
    {
        if (!recorder_)
            throw platform::PlayerError("The test's player is gone.");
        return *recorder_;
    }
    FakeMediaPlayer* recorder_;
};

class FakeMediaPlayer::Factory final : public platform::MediaPlayerFactory {
public:
    explicit Factory(FakeMediaPlayer* recorder) : recorder_(recorder) {}
    std::unique_ptr<platform::MediaPlayer> create() override { return std::make_unique<Player>(recorder_); }

private:
    FakeMediaPlayer* recorder_;
};

class FakeMediaPlayer::Output final : public platform::OutputVolume {
public:
    explicit Output(FakeMediaPlayer* recorder) : recorder_(recorder) {}
    std::uint32_t midiOutSetVolume(std::uint32_t device, std::uint32_t volume) override
    {
        return recorder_->setVolume(QStringLiteral("midi"), device, volume);
    }
    std::uint32_t waveOutSetVolume(std::uint32_t device, std::uint32_t volume) override
    {
        return recorder_->setVolume(QStringLiteral("wave"), device, volume);
    }

private:
    FakeMediaPlayer* recorder_;
};

FakeMediaPlayer::FakeMediaPlayer()
{
    accepts = [](const QString&, std::uint32_t device) { return device == 0 || device == platform::OutputMapper; };
    platform::setMediaPlayerFactory(std::make_unique<Factory>(this));
    platform::setOutputVolume(std::make_unique<Output>(this));
}

FakeMediaPlayer::~FakeMediaPlayer()
{
    // The program may still hold its player after this; once detached, its commands raise
    // PlayerError instead of reaching a destroyed recorder.
    if (player_)
        player_->detach();
    platform::setMediaPlayerFactory(nullptr);
    platform::setOutputVolume(nullptr);
}

QStringList FakeMediaPlayer::plays() const { return plays_; }

std::vector<std::uint32_t> FakeMediaPlayer::acceptedWords(const QString& output) const
{
    std::vector<std::uint32_t> words;
    for (const VolumeCall& call : volumeCalls) {
        if (call.output == output && call.accepted)
            words.push_back(call.word);
    }
    return words;
}

// An unset request adds no word, so a plain "Play" in the log is still a play that notifies.
QString FakeMediaPlayer::describe(const QString& command, const Request& request) const
{
    QString text = command;
    if (request.notify)
        text += *request.notify ? QStringLiteral(" notify") : QStringLiteral(" quiet");
    return text;
}

void FakeMediaPlayer::requireOpen() const
{
    if (!open_)
        throw platform::PlayerError("The device is not open.");
}

// Logged before anything is checked, so a failed open is in the list too. A file already open is
// closed first, which logs its own "Close", and stays closed even if the new one raises.
void FakeMediaPlayer::open(const QString& file, const Request& request)
{
    calls << describe(QStringLiteral("Open"), request) + QLatin1Char(' ') + file;
    if (open_)
        close({});
    if (unplayable.contains(file) || !QFileInfo(file).isFile())
        throw platform::UnplayableFile("The file cannot be played: " + file.toStdString());
    open_ = true;
    file_ = file;
    playing_ = atEnd_ = false;
    // Queued ahead of any later failure below, so the player hears that the open succeeded before
    // it hears that it failed.
    if (request.notify.value_or(false))
        queue(platform::NotifyValue::Successful);
    if (!outputAbsent.isEmpty())
        failLater(outputAbsent, false);
    else if (unplayableLater.contains(file))
        failLater("The file cannot be played: " + file + " (no sound)", true);
}

void FakeMediaPlayer::failLater(const QString& error, bool fileAtFault)
{
    const QString failedFile = file_;
    QMetaObject::invokeMethod(
        &context_,
        [this, error, fileAtFault, failedFile] {
            // Only the open it belongs to: one closed since is not told.
            if (open_ && file_ == failedFile) {
                // The state is cleared before the player is told, so a handler that opens another
                // file starts from a closed device. A play cut off here queues no Aborted; the
                // failure alone reports it.
                open_ = playing_ = playNotifies_ = false;
                if (player_)
                    player_->fail(error, fileAtFault);
            }
        },
        Qt::QueuedConnection);
}

// Tells the player within this call, not from the event loop as failLater does, and logs no
// "Close".
bool FakeMediaPlayer::loseOutput(const QString& error)
{
    if (!open_)
        return false;
    open_ = playing_ = playNotifies_ = false;
    if (player_)
        player_->fail(error, false);
    return true;
}

// Closing with nothing open is logged but does not raise, unlike Play, Stop and Rewind. A notify
// request is logged too, but only an interrupted play queues anything.
void FakeMediaPlayer::close(const Request& request)
{
    calls << describe(QStringLiteral("Close"), request);
    if (!open_)
        return;
    endPlay(platform::NotifyValue::Aborted);
    open_ = false;
}

void FakeMediaPlayer::play(const Request& request)
{
    calls << describe(QStringLiteral("Play"), request);
    requireOpen();
    // A play still running is superseded before playNotifies_ is overwritten, since endPlay needs
    // the old play's setting.
    endPlay(platform::NotifyValue::Superseded);
    plays_ << QFileInfo(file_).fileName();
    playing_ = true;
    atEnd_ = false;
    playNotifies_ = request.notify.value_or(true);
}

void FakeMediaPlayer::stop(const Request& request)
{
    calls << describe(QStringLiteral("Stop"), request);
    requireOpen();
    // The interrupted play's Aborted is queued before the Successful of the stop itself.
    endPlay(platform::NotifyValue::Aborted);
    if (request.notify.value_or(false))
        queue(platform::NotifyValue::Successful);
}

void FakeMediaPlayer::rewind(const Request& request)
{
    calls << describe(QStringLiteral("Rewind"), request);
    requireOpen();
    endPlay(platform::NotifyValue::Aborted);
    // Rewind returns the position to 0, while Stop leaves it: after finishPlay, Position gives
    // 1000, still 1000 after Stop, and 0 after Rewind.
    atEnd_ = false;
    if (request.notify.value_or(false))
        queue(platform::NotifyValue::Successful);
}

platform::PlayerMode FakeMediaPlayer::mode() const
{
    requireOpen();
    return playing_ ? platform::PlayerMode::Playing : platform::PlayerMode::Stopped;
}

std::uint32_t FakeMediaPlayer::position() const
{
    requireOpen();
    if (atEnd_)
        return SoundLength;
    return playing_ ? UnderWay : 0;
}

// Does nothing when no sound plays, so stopping an idle player queues no Aborted. Clearing
// playNotifies_ in the same step keeps a play from being reported twice.
void FakeMediaPlayer::endPlay(platform::NotifyValue why)
{
    if (!playing_)
        return;
    playing_ = false;
    if (std::exchange(playNotifies_, false))
        queue(why);
}

bool FakeMediaPlayer::finishPlay()
{
    if (!open_ || !playing_)
        return false;
    playing_ = false;
    atEnd_ = true;
    if (std::exchange(playNotifies_, false))
        queue(platform::NotifyValue::Successful);
    deliverNotifications();
    return true;
}

// Every value posts a delivery, but the first delivery to run empties the whole queue; the later
// ones find nothing and do no harm. Posting to context_ drops them if the recorder is destroyed
// first.
void FakeMediaPlayer::queue(platform::NotifyValue value)
{
    pending_.push_back(value);
    QMetaObject::invokeMethod(&context_, [this] { deliverNotifications(); }, Qt::QueuedConnection);
}

void FakeMediaPlayer::deliverNotifications()
{
    // One at a time: a handler may queue more, and those come after.
    while (!pending_.empty()) {
        const platform::NotifyValue value = pending_.front();
        // Removed before the handler runs, so a handler that delivers again, for example through
        // finishPlay, does not get the same value twice. With no player left, the value is
        // dropped.
        pending_.pop_front();
        if (player_)
            player_->notify(value);
    }
}

std::uint32_t FakeMediaPlayer::setVolume(const QString& output, std::uint32_t device, std::uint32_t word)
{
    // Entered as refused first, so a call whose accepts raises still appears in the list, with
    // accepted false.
    volumeCalls.push_back({output, device, word, false});
    const bool accepted = accepts && accepts(output, device); // may raise, as a refusing driver can
    volumeCalls.back().accepted = accepted;
    if (!accepted)
        return platform::MMSYSERR_BADDEVICEID;
    // Both outputs set this one level, from the low 16 bits: the word 0x4000C000 gives 0xC000, or
    // 49152. A refused word leaves it unchanged.
    outputLevel_ = std::uint16_t(word & 0xFFFFu);
    return platform::MMSYSERR_NOERROR;
}
