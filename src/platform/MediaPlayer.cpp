// The production media player on SDL2_mixer. The audio device is opened with the file and
// closed with it, so no audio thread runs while nothing is open. SDL reports the end of a
// play on its own audio thread; the report is posted to the player's object on the
// user-interface thread, which turns it into the notification there.
//
// SDL2_mixer is loaded on the first open, not with the program: it brings some seventy
// libraries (the MIDI synthesizer, the sound servers' clients, a codec for every format),
// which a clock that is silent almost all the time need not map. Once loaded it stays.
#include "platform/MediaPlayer.h"

#include "platform/Errors.h"
#include "platform/LoadedLibrary.h"
#include "platform/ServiceSlot.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <SDL.h>
#include <SDL_mixer.h>
#include <atomic>

namespace platform {

namespace {

// Debian's FluidSynth build otherwise takes whichever soundfont link happens to be set.
constexpr const char* GeneralMidiSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int OutputRate = 44100;
constexpr int OutputChannels = 2;
constexpr int OutputChunk = 2048;
constexpr std::uint16_t OpenDeviceNumber = 1; // device numbers start at 1; 0 means none
constexpr std::uint32_t UnknownLength = 0xFFFFFFFF;
constexpr Uint32 WaitPollMs = 5;

std::atomic<std::uint16_t> outputLevel{0xFFFF};
std::atomic<std::uint32_t> nextHandle{0x00010000};

// The library's file names of its ABI version; the build takes the declarations from its
// headers. SDL itself comes with the mixer, so its functions are looked up there too.
constexpr const char* MixerLibrary = "libSDL2_mixer-2.0.so.0";

#define BRINLOW_SDL_FUNCTIONS(F)                                                                           \
    F(SDL_SetHint) F(SDL_InitSubSystem) F(SDL_QuitSubSystem) F(SDL_GetError) F(SDL_RWFromFile) F(SDL_Delay) \
    F(Mix_OpenAudio) F(Mix_CloseAudio) F(Mix_Init) F(Mix_SetSoundFonts) F(Mix_LoadMUSType_RW)              \
    F(Mix_FreeMusic) F(Mix_PlayMusic) F(Mix_HaltMusic) F(Mix_PlayingMusic) F(Mix_VolumeMusic)              \
    F(Mix_SetMusicPosition) F(Mix_MusicDuration) F(Mix_HookMusicFinished)
BRINLOW_LOADED_LIBRARY(SdlLibrary, MixerLibrary, BRINLOW_SDL_FUNCTIONS)

// Loaded on the first call; raises PlayerError, as an open that finds no sound device
// does, when the library or one of its functions is missing.
const SdlLibrary& Sdl()
{
    std::string error;
    if (const SdlLibrary* library = SdlLibrary::load(error))
        return *library;
    throw PlayerError("There is no sound device: " + error);
}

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

class SdlMediaPlayer;
SdlMediaPlayer* livePlayer = nullptr; // the production player, whose level follows the output volume

// SDL runs one music stream at a time, and this program one player: the end hook posts to
// the player that is playing, naming the play it ended.
std::atomic<SdlMediaPlayer*> playingPlayer{nullptr};
std::atomic<std::uint64_t> playingGeneration{0};

class SdlMediaPlayer final : public QObject, public MediaPlayer {
public:
    SdlMediaPlayer() : handle_(nextHandle++) {}
    ~SdlMediaPlayer() override
    {
        CloseDevice();
        if (livePlayer == this)
            livePlayer = nullptr;
    }

    void Open() override
    {
        const Request request = TakeRequest();
        CloseDevice();
        if (!QFileInfo(FileName).isFile())
            throw PlayerError("The specified file was not found: " + FileName.toStdString());
        Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            throw PlayerError(std::string("There is no sound device: ") + Sdl().SDL_GetError());
        if (Sdl().Mix_OpenAudio(OutputRate, AUDIO_S16SYS, OutputChannels, OutputChunk) != 0) {
            const std::string why = Sdl().SDL_GetError();
            Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            throw PlayerError("The sound device cannot be opened: " + why);
        }
        Sdl().Mix_Init(MIX_INIT_MID);
        Sdl().Mix_SetSoundFonts(GeneralMidiSoundFont);
        SDL_RWops* source = Sdl().SDL_RWFromFile(FileName.toLocal8Bit().constData(), "rb");
        music_ = source ? Sdl().Mix_LoadMUSType_RW(source, TypeByExtension(FileName), 1) : nullptr;
        if (!music_) {
            const std::string why = Sdl().SDL_GetError();
            Sdl().Mix_CloseAudio();
            Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            throw PlayerError("The file cannot be played: " + FileName.toStdString() + " (" + why + ")");
        }
        open_ = true;
        positionMs_ = 0;
        atEnd_ = false;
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
        Sdl().Mix_HookMusicFinished(&MusicFinished);
        if (Sdl().Mix_PlayMusic(music_, 0) != 0)
            throw PlayerError(std::string("The sound cannot be played: ") + Sdl().SDL_GetError());
        Sdl().Mix_VolumeMusic(MixVolumeOf(outputLevel));
        if (positionMs_ > 0)
            Sdl().Mix_SetMusicPosition(positionMs_ / 1000.0);
        playing_ = true;
        atEnd_ = false;
        playNotifies_ = request.notify.value_or(true);
        startedAtMs_ = positionMs_;
        clock_.start();
        playingPlayer = this;
        playingGeneration = ++generation_;
        if (request.wait.value_or(false)) {
            // Blocks the calling thread, as a play that waits does; nothing is dispatched.
            while (Sdl().Mix_PlayingMusic()) {
                Sdl().SDL_Delay(WaitPollMs);
                if (WhileWaiting)
                    WhileWaiting();
            }
            NoticeEnd();
        }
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
        NoticeEnd();
        return playing_ ? PlayerMode::Playing : PlayerMode::Stopped;
    }

    std::uint32_t Position() override
    {
        RequireOpen();
        NoticeEnd();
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
        const double seconds = Sdl().Mix_MusicDuration(music_);
        if (seconds <= 0.0)
            return UnknownLength;
        return std::uint32_t(std::min(seconds * 1000.0, double(UnknownLength - 1)));
    }

    std::uint16_t DeviceID() const override { return open_ ? OpenDeviceNumber : 0; }
    std::uint32_t Handle() const override { return handle_; }

    void ApplyOutputLevel(std::uint16_t level)
    {
        if (playing_)
            Sdl().Mix_VolumeMusic(MixVolumeOf(level));
    }

private:
    static void MusicFinished()
    {
        SdlMediaPlayer* player = playingPlayer;
        const std::uint64_t generation = playingGeneration;
        if (!player || generation == 0)
            return;
        QMetaObject::invokeMethod(
            player, [player, generation] { player->PlayEnded(generation); }, Qt::QueuedConnection);
    }

    void PlayEnded(std::uint64_t generation)
    {
        if (generation == generation_)
            NoticeEnd();
    }

    // A play that SDL has finished is over here too: at the end, notified once.
    void NoticeEnd()
    {
        if (playing_ && !Sdl().Mix_PlayingMusic()) {
            Forget();
            atEnd_ = true;
            if (std::exchange(playNotifies_, false))
                PostNotify(NotifyValue::Successful);
        }
    }

    // Cuts the running play short, keeping its position.
    void EndPlay(NotifyValue why)
    {
        NoticeEnd();
        if (!playing_)
            return;
        positionMs_ = Position();
        Forget();
        Sdl().Mix_HaltMusic(); // the end hook sees no play of ours and posts nothing
        if (std::exchange(playNotifies_, false))
            PostNotify(why);
    }

    void Forget()
    {
        playing_ = false;
        ++generation_;
        playingGeneration = 0;
        playingPlayer = nullptr;
    }

    void CloseDevice()
    {
        if (!open_)
            return;
        EndPlay(NotifyValue::Aborted);
        Sdl().Mix_HookMusicFinished(nullptr);
        Sdl().Mix_FreeMusic(music_);
        music_ = nullptr;
        Sdl().Mix_CloseAudio();
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
    Mix_Music* music_ = nullptr;
    bool open_ = false;
    bool playing_ = false;
    bool atEnd_ = false;
    bool playNotifies_ = false;
    std::uint32_t positionMs_ = 0;
    std::uint64_t startedAtMs_ = 0;
    std::uint64_t generation_ = 0;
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

} // namespace

MediaPlayerFactory& mediaPlayerFactory() { return factorySlot.get(); }

void setMediaPlayerFactory(std::unique_ptr<MediaPlayerFactory> replacement) { factorySlot.set(std::move(replacement)); }

std::unique_ptr<MediaPlayer> CreateMediaPlayer() { return mediaPlayerFactory().create(); }

void SetPlayerOutputLevel(std::uint16_t level)
{
    outputLevel = level;
    if (livePlayer)
        livePlayer->ApplyOutputLevel(level);
}

} // namespace platform
