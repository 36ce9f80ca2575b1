// A stand-in for SDL2_mixer in the tests of the real sound output. It bears the library's
// own name (its soname is libSDL2_mixer-2.0.so.0), so once a test process has loaded it,
// the player's load of "libSDL2_mixer-2.0.so.0" gets this one; every call goes on to the
// real library, and the SDL functions come from SDL itself, which this links.
//
// What it adds is a thread held right after it has started a sound, as a loaded machine
// holds a thread it preempts just then, while SDL's audio thread mixes on: after
// Mix_PlayMusic has started the sound, the caller is kept for a while
// (brinlow_mixer_pause_plays, or BRINLOW_PAUSE_AFTER_PLAY_MS in the environment of a
// program run with this preloaded), or until the test lets it go (brinlow_mixer_hold_plays).
#include <SDL_mixer.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace {

void* RealMixer()
{
    static void* const handle = [] {
        void* h = ::dlopen(BRINLOW_REAL_MIXER, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "the real SDL2_mixer cannot be loaded: %s\n", ::dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <typename F>
F* Real(F*, const char* name)
{
    void* f = ::dlsym(RealMixer(), name);
    if (!f) {
        std::fprintf(stderr, "the real SDL2_mixer has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F*>(f);
}

#define REAL(name) (*[] { static auto* const f = Real(&::name, #name); return f; }())

std::mutex mutex;
std::condition_variable changed;
int pauseMs = [] {
    const char* const ms = std::getenv("BRINLOW_PAUSE_AFTER_PLAY_MS");
    return ms ? std::atoi(ms) : 0;
}();
bool holding = false;
int held = 0;

} // namespace

extern "C" {

// After each start of a sound from now on, its caller waits this long (0: not at all).
__attribute__((visibility("default"))) void brinlow_mixer_pause_plays(int ms)
{
    std::lock_guard lock(mutex);
    pauseMs = ms;
}

// While on, the caller of each start of a sound waits until it is switched off.
__attribute__((visibility("default"))) void brinlow_mixer_hold_plays(bool on)
{
    std::lock_guard lock(mutex);
    holding = on;
    changed.notify_all();
}

// How many callers wait there now.
__attribute__((visibility("default"))) int brinlow_mixer_held_plays()
{
    std::lock_guard lock(mutex);
    return held;
}

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize)
{
    return REAL(Mix_OpenAudio)(frequency, format, channels, chunksize);
}
void Mix_CloseAudio(void) { REAL(Mix_CloseAudio)(); }
int Mix_Init(int flags) { return REAL(Mix_Init)(flags); }
int Mix_SetSoundFonts(const char* paths) { return REAL(Mix_SetSoundFonts)(paths); }
Mix_Music* Mix_LoadMUSType_RW(SDL_RWops* src, Mix_MusicType type, int freesrc)
{
    return REAL(Mix_LoadMUSType_RW)(src, type, freesrc);
}
void Mix_FreeMusic(Mix_Music* music) { REAL(Mix_FreeMusic)(music); }
int Mix_HaltMusic(void) { return REAL(Mix_HaltMusic)(); }
int Mix_VolumeMusic(int volume) { return REAL(Mix_VolumeMusic)(volume); }
int Mix_SetMusicPosition(double position) { return REAL(Mix_SetMusicPosition)(position); }
double Mix_MusicDuration(Mix_Music* music) { return REAL(Mix_MusicDuration)(music); }
void Mix_HookMusicFinished(void (*musicFinished)(void)) { REAL(Mix_HookMusicFinished)(musicFinished); }

int Mix_PlayMusic(Mix_Music* music, int loops)
{
    const int result = REAL(Mix_PlayMusic)(music, loops);
    std::unique_lock lock(mutex);
    if (holding) {
        ++held;
        changed.wait(lock, [] { return !holding; });
        --held;
    } else if (pauseMs > 0) {
        const auto pause = std::chrono::milliseconds(pauseMs);
        lock.unlock();
        std::this_thread::sleep_for(pause);
    }
    return result;
}

} // extern "C"
