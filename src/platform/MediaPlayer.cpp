// The production media player on SDL2_mixer.
//
// Every call into SDL runs on one audio worker thread that owns SDL's audio: opening the
// output, loading, playing, halting and closing. The player's commands hand their work
// to it and return at once, so an output that is slow to open, absent, stalled (a sound
// server that hangs with its connection open, a FIFO nobody reads) or that does not close
// holds only that thread: the tick, the face, the menu, a second start and SIGTERM go on.
// A stuck worker is never waited for; the commands given meanwhile are collapsed to the
// last open or close and what followed it, which the worker carries out when it is free.
// What the worker learns comes back as events to the player on the user-interface
// thread: the end of a play (reported by SDL on its own audio thread), the length of the
// sound, a failure, and an output that went away while open (SDL marks it disconnected).
//
// The audio device is opened with the file and closed with it, so no audio thread runs
// while nothing is open. SDL2_mixer is loaded on the first open, not with the program:
// it brings some seventy libraries (the MIDI synthesizer, the sound servers' clients, a
// codec for every format), which a clock that is silent almost all the time need not
// map. Once loaded it stays.
#include "platform/MediaPlayer.h"

#include "platform/Errors.h"
#include "platform/LoadedLibrary.h"
#include "platform/ServiceSlot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Debian's FluidSynth build otherwise takes whichever soundfont link happens to be set.
constexpr const char* GeneralMidiSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int OutputRate = 44100;
constexpr int OutputChannels = 2;
constexpr int OutputChunk = 2048;
constexpr std::uint16_t OpenDeviceNumber = 1; // device numbers start at 1; 0 means none
// While a device is open the worker looks this often whether the output went away.
constexpr auto OutputWatch = std::chrono::milliseconds(100);
// At the end of the program a worker that is free closes the output first; one that is
// stuck is left to the end of the process.
constexpr auto CloseAtExit = std::chrono::milliseconds(500);
// SDL numbers the devices that SDL_OpenAudioDevice opens from 2 on.
constexpr SDL_AudioDeviceID FirstDevice = 2;
constexpr SDL_AudioDeviceID LastDevice = 64;

std::atomic<std::uint16_t> outputLevel{0xFFFF};
std::atomic<std::uint32_t> nextHandle{0x00010000};

// The library's file names of its ABI version; the build takes the declarations from its
// headers. SDL itself comes with the mixer, so its functions are looked up there too.
constexpr const char* MixerLibrary = "libSDL2_mixer-2.0.so.0";

#define BRINLOW_SDL_FUNCTIONS(F)                                                                           \
    F(SDL_SetHint) F(SDL_InitSubSystem) F(SDL_QuitSubSystem) F(SDL_GetError) F(SDL_RWFromFile)              \
    F(SDL_GetAudioDeviceStatus) F(Mix_OpenAudio) F(Mix_CloseAudio) F(Mix_Init) F(Mix_SetSoundFonts)         \
    F(Mix_LoadMUSType_RW) F(Mix_FreeMusic) F(Mix_PlayMusic) F(Mix_HaltMusic) F(Mix_VolumeMusic)              \
    F(Mix_SetMusicPosition) F(Mix_MusicDuration) F(Mix_HookMusicFinished)
BRINLOW_LOADED_LIBRARY(SdlLibrary, MixerLibrary, BRINLOW_SDL_FUNCTIONS)

int MixVolumeOf(std::uint16_t level) { return int(std::uint32_t(level) * MIX_MAX_VOLUME / 0xFFFFu); }

Mix_MusicType TypeByExtension(const QString& file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("wav"))
        return MUS_WAV;
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi") || suffix == QLatin1String("rmi"))
        return MUS_MID;
    return MUS_NONE; // let the mixer tell by the contents
}

// What the worker tells the player, on the player's thread.
class WorkerEvents {
public:
    virtual ~WorkerEvents() = default;
    virtual void Opened(std::uint64_t open, std::uint32_t lengthMs) = 0;
    virtual void Ended(std::uint64_t play) = 0;
    virtual void Failed(std::uint64_t open, const QString& error, bool fileAtFault) = 0;
};

struct Command {
    enum Kind { Open, Play, Halt, Close, Volume } kind;
    std::uint64_t open = 0; // the open it belongs to
    std::uint64_t play = 0; // Play: the play's number
    std::string file;       // Open
    Mix_MusicType type = MUS_NONE;
    std::uint32_t positionMs = 0; // Play
};

// The audio worker. It is made once and never destroyed: a worker stuck in the output
// when the program ends is left to the end of the process, and must find its state.
class AudioWorker {
public:
    static AudioWorker& instance()
    {
        static AudioWorker* worker = new AudioWorker; // lives until the process ends
        return *worker;
    }

    void Send(Command command)
    {
        // Started by the first sound: a clock that never sounds runs no audio thread.
        std::call_once(started_, [this] { std::thread([this] { Run(); }).detach(); });
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(command));
            idle_ = false;
        }
        wake_.notify_one();
    }

    // The player that receives the events; nullptr when it is gone.
    void Attach(QObject* context, WorkerEvents* events)
    {
        std::lock_guard lock(targetMutex_);
        context_ = context;
        events_ = events;
    }

    // Waits a little for the worker to have carried out what it was sent.
    void WaitIdle(std::chrono::milliseconds most)
    {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, most, [this] { return idle_; });
    }

private:
    AudioWorker() = default;

    void Run()
    {
        for (;;) {
            std::deque<Command> commands;
            {
                std::unique_lock lock(mutex_);
                if (queue_.empty()) {
                    idle_ = true;
                    done_.notify_all();
                }
                const auto ready = [this] { return !queue_.empty(); };
                if (deviceOpen_)
                    wake_.wait_for(lock, OutputWatch, ready);
                else
                    wake_.wait(lock, ready);
                commands.swap(queue_);
            }
            // Only the last open or close counts, with what came after it: the commands
            // given while the worker was held up by the output are not replayed.
            for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
                if (it->kind == Command::Open || it->kind == Command::Close) {
                    commands.erase(commands.begin(), std::prev(it.base()));
                    break;
                }
            }
            // A command held up by the output (an open that waited for it) may have been
            // overtaken meanwhile: the rest of its batch is not carried out then, so a
            // sound cut off while it waited never plays.
            for (std::size_t i = 0; i < commands.size() && (i == 0 || !Overtaken()); ++i)
                Carry(commands[i]);
            WatchOutput();
        }
    }

    // A later open or close waits in the queue.
    bool Overtaken()
    {
        std::lock_guard lock(mutex_);
        return std::any_of(queue_.begin(), queue_.end(), [](const Command& c) {
            return c.kind == Command::Open || c.kind == Command::Close;
        });
    }

    void Carry(const Command& command)
    {
        switch (command.kind) {
        case Command::Open:
            CloseDevice();
            OpenDevice(command);
            break;
        case Command::Play:
            if (music_ && command.open == open_)
                PlayMusic(command);
            break;
        case Command::Halt:
            if (music_ && command.open == open_) {
                playing_ = 0;
                sdl_->Mix_HaltMusic();
            }
            break;
        case Command::Close:
            CloseDevice();
            break;
        case Command::Volume:
            if (music_)
                sdl_->Mix_VolumeMusic(MixVolumeOf(outputLevel));
            break;
        }
    }

    void OpenDevice(const Command& command)
    {
        open_ = command.open;
        std::string error;
        sdl_ = SdlLibrary::load(error);
        if (!sdl_) {
            Fail(open_, "There is no sound device: " + error, false);
            return;
        }
        sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl_->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Fail(open_, std::string("There is no sound device: ") + sdl_->SDL_GetError(), false);
            return;
        }
        if (sdl_->Mix_OpenAudio(OutputRate, AUDIO_S16SYS, OutputChannels, OutputChunk) != 0) {
            const std::string why = sdl_->SDL_GetError();
            sdl_->SDL_QuitSubSystem(SDL_INIT_AUDIO);
            Fail(open_, "The sound device cannot be opened: " + why, false);
            return;
        }
        deviceOpen_ = true;
        device_ = 0;
        for (SDL_AudioDeviceID id = FirstDevice; id <= LastDevice && !device_; ++id) {
            if (sdl_->SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
                device_ = id;
        }
        sdl_->Mix_Init(MIX_INIT_MID);
        sdl_->Mix_SetSoundFonts(GeneralMidiSoundFont);
        SDL_RWops* source = sdl_->SDL_RWFromFile(command.file.c_str(), "rb");
        music_ = source ? sdl_->Mix_LoadMUSType_RW(source, command.type, 1) : nullptr;
        if (!music_) {
            const std::string why = sdl_->SDL_GetError();
            CloseDevice();
            Fail(command.open, "The file cannot be played: " + command.file + " (" + why + ")", true);
            return;
        }
        const double seconds = sdl_->Mix_MusicDuration(music_);
        if (seconds > 0.0) {
            const auto length = std::uint32_t(std::min(seconds * 1000.0, double(UnknownSoundLength - 1)));
            Post([open = command.open, length](WorkerEvents& events) { events.Opened(open, length); });
        }
    }

    void PlayMusic(const Command& command)
    {
        // A sound shorter than one output buffer can end in the first mix after the start,
        // on SDL's audio thread, before Mix_PlayMusic has even returned here: the play's
        // number is in place before it starts, so that end is told like any other. What
        // played before is halted first (its end tells nothing), so no end of it can take
        // the new number. The level is set first too: the first buffer is mixed at it.
        playing_ = 0;
        sdl_->Mix_HookMusicFinished(&MusicFinished);
        sdl_->Mix_HaltMusic();
        sdl_->Mix_VolumeMusic(MixVolumeOf(outputLevel));
        playing_ = command.play;
        if (sdl_->Mix_PlayMusic(music_, 0) != 0) {
            playing_ = 0;
            Fail(command.open, std::string("The sound cannot be played: ") + sdl_->SDL_GetError(), false);
            CloseDevice();
            return;
        }
        if (command.positionMs > 0)
            sdl_->Mix_SetMusicPosition(command.positionMs / 1000.0);
    }

    // An output that went away while open (SDL marks the device disconnected, as its
    // disk output does when a write fails): the sound is over, and the player is told.
    void WatchOutput()
    {
        if (!deviceOpen_ || !device_ || sdl_->SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED)
            return;
        const std::uint64_t open = open_;
        CloseDevice();
        Fail(open, "The sound output went away.", false);
    }

    void CloseDevice()
    {
        if (!deviceOpen_)
            return;
        playing_ = 0;
        sdl_->Mix_HookMusicFinished(nullptr);
        if (music_) {
            sdl_->Mix_HaltMusic();
            sdl_->Mix_FreeMusic(music_);
            music_ = nullptr;
        }
        sdl_->Mix_CloseAudio();
        sdl_->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        deviceOpen_ = false;
        device_ = 0;
    }

    void Fail(std::uint64_t open, const std::string& error, bool fileAtFault)
    {
        Post([open, text = QString::fromStdString(error), fileAtFault](WorkerEvents& events) {
            events.Failed(open, text, fileAtFault);
        });
    }

    // On SDL's audio thread: the play that ran has ended by itself.
    static void MusicFinished()
    {
        AudioWorker& worker = instance();
        const std::uint64_t play = worker.playing_.exchange(0);
        if (play != 0)
            worker.Post([play](WorkerEvents& events) { events.Ended(play); });
    }

    template <typename F>
    void Post(F f)
    {
        std::lock_guard lock(targetMutex_);
        if (!context_)
            return;
        QPointer<QObject> context = context_;
        WorkerEvents* events = events_;
        QMetaObject::invokeMethod(
            context_,
            [context, events, f = std::move(f)] {
                if (context)
                    f(*events);
            },
            Qt::QueuedConnection);
    }

    std::once_flag started_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Command> queue_;
    bool idle_ = true;

    std::mutex targetMutex_;
    QObject* context_ = nullptr;
    WorkerEvents* events_ = nullptr;

    // The worker's own; the play number is read on SDL's audio thread too.
    const SdlLibrary* sdl_ = nullptr;
    Mix_Music* music_ = nullptr;
    bool deviceOpen_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::uint64_t open_ = 0;
    std::atomic<std::uint64_t> playing_{0};
};

class SdlMediaPlayer;
SdlMediaPlayer* livePlayer = nullptr; // the production player, whose level follows the output volume

// The player as the program sees it: its state is kept here, on the user-interface
// thread, and the worker is told what to do.
class SdlMediaPlayer final : public QObject, public MediaPlayer, private WorkerEvents {
public:
    SdlMediaPlayer() : handle_(nextHandle++) { AudioWorker::instance().Attach(this, this); }
    ~SdlMediaPlayer() override
    {
        AudioWorker::instance().Attach(nullptr, nullptr);
        CloseDevice();
        AudioWorker::instance().WaitIdle(CloseAtExit);
        if (livePlayer == this)
            livePlayer = nullptr;
    }

    void Open() override
    {
        const Request request = TakeRequest();
        CloseDevice();
        if (!QFileInfo(FileName).isFile())
            throw UnplayableFile("The specified file was not found: " + FileName.toStdString());
        open_ = true;
        openNumber_ = ++lastNumber_;
        positionMs_ = 0;
        atEnd_ = false;
        length_ = WaveFileLength(FileName);
        AudioWorker::instance().Send(
            {Command::Open, openNumber_, 0, FileName.toLocal8Bit().toStdString(), TypeByExtension(FileName)});
        if (request.notify.value_or(false))
            PostNotify(NotifyValue::Successful);
    }

    void Close() override
    {
        TakeRequest();
        CloseDevice();
    }

    void Play() override
    {
        const Request request = TakeRequest();
        RequireOpen();
        EndPlay(NotifyValue::Superseded);
        if (atEnd_)
            positionMs_ = 0;
        playing_ = true;
        atEnd_ = false;
        playNotifies_ = request.notify.value_or(true);
        startedAtMs_ = positionMs_;
        clock_.start();
        playNumber_ = ++lastNumber_;
        AudioWorker::instance().Send({Command::Play, openNumber_, playNumber_, {}, MUS_NONE, positionMs_});
    }

    void Stop() override
    {
        const Request request = TakeRequest();
        RequireOpen();
        EndPlay(NotifyValue::Aborted);
        if (request.notify.value_or(false))
            PostNotify(NotifyValue::Successful);
    }

    void Rewind() override
    {
        const Request request = TakeRequest();
        RequireOpen();
        EndPlay(NotifyValue::Aborted);
        positionMs_ = 0;
        atEnd_ = false;
        if (request.notify.value_or(false))
            PostNotify(NotifyValue::Successful);
    }

    PlayerMode Mode() override
    {
        RequireOpen();
        return playing_ ? PlayerMode::Playing : PlayerMode::Stopped;
    }

    std::uint32_t Position() override
    {
        RequireOpen();
        if (atEnd_)
            return Length();
        if (!playing_)
            return positionMs_;
        const std::uint64_t now = startedAtMs_ + std::uint64_t(clock_.elapsed());
        // Still under way: never equal to the length before the end has been seen.
        return std::uint32_t(std::min<std::uint64_t>(now, std::uint64_t(Length()) - 1));
    }

    std::uint32_t Length() override
    {
        RequireOpen();
        return length_;
    }

    std::uint16_t DeviceID() const override { return open_ ? OpenDeviceNumber : 0; }
    std::uint32_t Handle() const override { return handle_; }

    void ApplyOutputLevel()
    {
        if (open_)
            AudioWorker::instance().Send({Command::Volume, openNumber_});
    }

private:
    void Opened(std::uint64_t open, std::uint32_t lengthMs) override
    {
        if (open_ && open == openNumber_ && length_ == UnknownSoundLength)
            length_ = lengthMs;
    }

    void Ended(std::uint64_t play) override
    {
        if (!playing_ || play != playNumber_)
            return; // a play since cut off
        playing_ = false;
        atEnd_ = true;
        if (std::exchange(playNotifies_, false))
            PostNotify(NotifyValue::Successful);
    }

    void Failed(std::uint64_t open, const QString& error, bool fileAtFault) override
    {
        if (!open_ || open != openNumber_)
            return; // of a file since closed
        // The worker has closed the output; the file counts as closed here too.
        open_ = false;
        playing_ = false;
        playNotifies_ = false;
        atEnd_ = false;
        if (OnFailure)
            OnFailure(error, fileAtFault);
    }

    // Cuts the running play short, keeping its position.
    void EndPlay(NotifyValue why)
    {
        if (!playing_)
            return;
        positionMs_ = Position();
        playing_ = false;
        AudioWorker::instance().Send({Command::Halt, openNumber_});
        if (std::exchange(playNotifies_, false))
            PostNotify(why);
    }

    void CloseDevice()
    {
        if (!open_)
            return;
        EndPlay(NotifyValue::Aborted);
        AudioWorker::instance().Send({Command::Close, openNumber_});
        open_ = false;
        atEnd_ = false;
        positionMs_ = 0;
    }

    void RequireOpen() const
    {
        if (!open_)
            throw PlayerError("The device is not open.");
    }

    void PostNotify(NotifyValue value)
    {
        QMetaObject::invokeMethod(
            this, [this, value] { if (OnNotify) OnNotify(value); }, Qt::QueuedConnection);
    }

    const std::uint32_t handle_;
    bool open_ = false;
    bool playing_ = false;
    bool atEnd_ = false;
    bool playNotifies_ = false;
    std::uint32_t positionMs_ = 0;
    std::uint32_t length_ = UnknownSoundLength;
    std::uint64_t startedAtMs_ = 0;
    std::uint64_t lastNumber_ = 0;
    std::uint64_t openNumber_ = 0; // the open the state belongs to
    std::uint64_t playNumber_ = 0; // the play under way
    QElapsedTimer clock_;
};

class SdlMediaPlayerFactory final : public MediaPlayerFactory {
public:
    std::unique_ptr<MediaPlayer> create() override
    {
        auto player = std::make_unique<SdlMediaPlayer>();
        livePlayer = player.get();
        return player;
    }
};

ServiceSlot<MediaPlayerFactory, SdlMediaPlayerFactory> factorySlot;

std::uint32_t LittleEndian32(const char* bytes)
{
    return std::uint32_t(std::uint8_t(bytes[0])) | std::uint32_t(std::uint8_t(bytes[1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[2])) << 16 | std::uint32_t(std::uint8_t(bytes[3])) << 24;
}

} // namespace

std::uint32_t WaveFileLength(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return UnknownSoundLength;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return UnknownSoundLength;
    std::uint32_t bytesPerSecond = 0;
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            break;
        const std::uint32_t size = LittleEndian32(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            if (format.size() < 12)
                break;
            bytesPerSecond = LittleEndian32(format.constData() + 8);
            if (size % 2)
                file.read(1);
        } else if (chunk.startsWith("data")) {
            if (bytesPerSecond == 0)
                break;
            return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(size) * 1000 / bytesPerSecond,
                                                         UnknownSoundLength - 1));
        } else if (!file.seek(file.pos() + size + size % 2)) {
            break;
        }
    }
    return UnknownSoundLength;
}

MediaPlayerFactory& mediaPlayerFactory() { return factorySlot.get(); }

void setMediaPlayerFactory(std::unique_ptr<MediaPlayerFactory> replacement) { factorySlot.set(std::move(replacement)); }

std::unique_ptr<MediaPlayer> CreateMediaPlayer() { return mediaPlayerFactory().create(); }

void SetPlayerOutputLevel(std::uint16_t level)
{
    outputLevel = level;
    if (livePlayer)
        livePlayer->ApplyOutputLevel();
}

} // namespace platform
