// The ALSA backend of the mixer: the simple mixer of the "default" device. On a desktop
// with a sound server that is the server's Master control.
#include "platform/AudioMixer.h"

#include "platform/Errors.h"
#include "platform/LoadedLibrary.h"
#include "platform/ServiceSlot.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// Loaded when the mixer is first opened: a clock that never rings does not map ALSA.
#define BRINLOW_ALSA_FUNCTIONS(F)                                                                        \
    F(snd_lib_error_set_handler) F(snd_mixer_attach) F(snd_mixer_close) F(snd_mixer_elem_next)           \
    F(snd_mixer_first_elem) F(snd_mixer_handle_events) F(snd_mixer_load) F(snd_mixer_open)               \
    F(snd_mixer_selem_get_capture_switch) F(snd_mixer_selem_get_capture_volume)                          \
    F(snd_mixer_selem_get_capture_volume_range) F(snd_mixer_selem_get_name)                              \
    F(snd_mixer_selem_get_playback_switch) F(snd_mixer_selem_get_playback_volume)                        \
    F(snd_mixer_selem_get_playback_volume_range) F(snd_mixer_selem_has_capture_switch)                   \
    F(snd_mixer_selem_has_capture_volume) F(snd_mixer_selem_has_playback_switch)                         \
    F(snd_mixer_selem_has_playback_volume) F(snd_mixer_selem_is_active)                                  \
    F(snd_mixer_selem_is_capture_mono) F(snd_mixer_selem_is_playback_mono)                               \
    F(snd_mixer_selem_register) F(snd_mixer_selem_set_capture_switch_all)                                \
    F(snd_mixer_selem_set_capture_volume) F(snd_mixer_selem_set_capture_volume_all)                      \
    F(snd_mixer_selem_set_playback_switch_all) F(snd_mixer_selem_set_playback_volume)                    \
    F(snd_mixer_selem_set_playback_volume_all)
BRINLOW_LOADED_LIBRARY(AlsaLibrary, "libasound.so.2", BRINLOW_ALSA_FUNCTIONS)
const AlsaLibrary* alsa = nullptr; // set by the first Open that loads it

constexpr const char* MixerDevice = "default";
// Top of the level scale that callers see; ToLevel and FromLevel convert between it and each
// control's own range.
constexpr std::uint16_t FullLevel = 0xFFFF;

// ALSA writes its complaints to standard error; a missing mixer is an ordinary outcome.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// One side of an ALSA element. An element with both playback and capture controls gives two lines,
// which share the element pointer and differ in capture.
struct MixerLine {
    QString name;
    snd_mixer_elem_t* element = nullptr;
    bool capture = false;
};

// Callers address a destination by its index in destinations_ and a line by its index in lines, so
// the order of both is part of the interface.
struct Destination {
    QString name;
    std::vector<MixerLine> lines;
};

// The calls of one side of an element, playback or capture, which ALSA names apart but
// which read and write a line's levels alike.
struct Direction {
    // DirectionOf fills these members by position. Several have the same function type, so a
    // swapped pair would compile and call the wrong ALSA function.
    decltype(AlsaLibrary::snd_mixer_selem_has_playback_volume) hasVolume;
    decltype(AlsaLibrary::snd_mixer_selem_has_playback_switch) hasSwitch;
    decltype(AlsaLibrary::snd_mixer_selem_is_playback_mono) isMono;
    decltype(AlsaLibrary::snd_mixer_selem_get_playback_volume_range) volumeRange;
    decltype(AlsaLibrary::snd_mixer_selem_get_playback_volume) getVolume;
    decltype(AlsaLibrary::snd_mixer_selem_set_playback_volume) setVolume;
    decltype(AlsaLibrary::snd_mixer_selem_set_playback_volume_all) setVolumeAll;
    decltype(AlsaLibrary::snd_mixer_selem_get_playback_switch) getSwitch;
    decltype(AlsaLibrary::snd_mixer_selem_set_playback_switch_all) setSwitchAll;
};

// Needs alsa to be loaded. ReadLevels and WriteLevels call it only after Find has succeeded, which
// takes an open handle and therefore a loaded library.
Direction DirectionOf(bool capture)
{
    if (capture)
        return {alsa->snd_mixer_selem_has_capture_volume,       alsa->snd_mixer_selem_has_capture_switch,
                alsa->snd_mixer_selem_is_capture_mono,          alsa->snd_mixer_selem_get_capture_volume_range,
                alsa->snd_mixer_selem_get_capture_volume,       alsa->snd_mixer_selem_set_capture_volume,
                alsa->snd_mixer_selem_set_capture_volume_all,   alsa->snd_mixer_selem_get_capture_switch,
                alsa->snd_mixer_selem_set_capture_switch_all};
    return {alsa->snd_mixer_selem_has_playback_volume,     alsa->snd_mixer_selem_has_playback_switch,
            alsa->snd_mixer_selem_is_playback_mono,        alsa->snd_mixer_selem_get_playback_volume_range,
            alsa->snd_mixer_selem_get_playback_volume,     alsa->snd_mixer_selem_set_playback_volume,
            alsa->snd_mixer_selem_set_playback_volume_all, alsa->snd_mixer_selem_get_playback_switch,
            alsa->snd_mixer_selem_set_playback_switch_all};
}

// Open connects to the device and builds destinations_ once; the other methods look lines up in
// that list by index. Levels are not cached in this class: each read or write goes through the
// line's element.
class AlsaAudioMixer final : public TAudioMixer {
public:
    ~AlsaAudioMixer() override
    {
        // A mixer that never opened has no handle, and alsa may then still be null, so the test
        // comes before the call.
        if (handle_)
            alsa->snd_mixer_close(handle_);
    }

    bool Open() override
    {
        if (handle_)
            return true;
        std::string unavailable;
        // The library pointer is shared by all mixers, so later ones skip the load. A failed load
        // leaves it null, and the next Open tries again.
        if (!alsa && !(alsa = AlsaLibrary::load(unavailable)))
            return false; // no ALSA: no mixer, as on a machine without a sound card
        alsa->snd_lib_error_set_handler(&Quiet);
        snd_mixer_t* handle = nullptr;
        if (alsa->snd_mixer_open(&handle, 0) < 0)
            return false;
        // The order matters: loading creates the elements from the attached device through the
        // registered simple-element class. The first failure skips the remaining steps.
        if (alsa->snd_mixer_attach(handle, MixerDevice) < 0 || alsa->snd_mixer_selem_register(handle, nullptr, nullptr) < 0
            || alsa->snd_mixer_load(handle) < 0) {
            alsa->snd_mixer_close(handle);
            return false;
        }
        // Set only after every step has worked, so a failed Open leaves the mixer closed and can
        // be repeated. ReadLayout walks the elements through handle_, so it has to follow.
        handle_ = handle;
        ReadLayout();
        return true;
    }

    QStringList DestinationNames() override
    {
        RequireOpen();
        QStringList names;
        for (const Destination& d : destinations_)
            names << d.name;
        return names;
    }

    QStringList LineNames(int destination) override
    {
        RequireOpen();
        QStringList names;
        // A wrong index gives an empty list; only a closed mixer throws.
        if (destination < 0 || destination >= int(destinations_.size()))
            return names;
        for (const MixerLine& line : destinations_[size_t(destination)].lines)
            names << line.name;
        return names;
    }

    bool ReadLevels(int destination, int line, LineLevels& levels) override
    {
        const MixerLine* found = Find(destination, line);
        if (!found)
            return false;
        alsa->snd_mixer_handle_events(handle_); // take up changes made by others since
        snd_mixer_elem_t* e = found->element;
        const Direction d = DirectionOf(found->capture);
        // These defaults serve lines that lack a control. With a switch but no volume, the empty
        // range makes ToLevel report 65535 on both sides; with a volume but no switch, on stays 1
        // and the line reads as not muted.
        long min = 0, max = 0, left = 0, right = 0;
        int on = 1;
        if (d.hasVolume(e)) {
            if (d.volumeRange(e, &min, &max) < 0 || d.getVolume(e, SND_MIXER_SCHN_FRONT_LEFT, &left) < 0)
                return false;
            // The right level starts as the left one, which stands for a mono line and also when
            // the right channel cannot be read.
            right = left;
            if (!d.isMono(e))
                d.getVolume(e, SND_MIXER_SCHN_FRONT_RIGHT, &right);
        }
        // The front left channel's switch speaks for the whole line.
        if (d.hasSwitch(e))
            d.getSwitch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        levels.left = ToLevel(left, min, max);
        levels.right = ToLevel(right, min, max);
        levels.mute = on == 0;
        return true;
    }

    // The volume is written before the switch, so a false result can come after a level has
    // already changed.
    bool WriteLevels(int destination, int line, const LineLevels& levels) override
    {
        const MixerLine* found = Find(destination, line);
        if (!found)
            return false;
        snd_mixer_elem_t* e = found->element;
        const Direction d = DirectionOf(found->capture);
        long min = 0, max = 0;
        if (d.hasVolume(e)) {
            if (d.volumeRange(e, &min, &max) < 0)
                return false;
            // A mono line takes the left level on all its channels. Otherwise only front left and
            // front right are set, and further channels keep their volume.
            if (d.isMono(e)) {
                if (d.setVolumeAll(e, FromLevel(levels.left, min, max)) < 0)
                    return false;
            } else if (d.setVolume(e, SND_MIXER_SCHN_FRONT_LEFT, FromLevel(levels.left, min, max)) < 0
                       || d.setVolume(e, SND_MIXER_SCHN_FRONT_RIGHT, FromLevel(levels.right, min, max)) < 0) {
                return false;
            }
        }
        // ALSA's switch is 1 for sound and 0 for silence, the reverse of mute. It is set on all
        // channels, so muting is not limited to the front pair.
        if (d.hasSwitch(e) && d.setSwitchAll(e, levels.mute ? 0 : 1) < 0)
            return false;
        return true;
    }

private:
    static std::uint16_t ToLevel(long value, long min, long max)
    {
        // A control without a usable range would divide by zero below, so it counts as full.
        if (max <= min)
            return FullLevel;
        // Clamping keeps the result within 16 bits. In a range of 0 to 100, the value 50 gives
        // 32767.5, which rounds to 32768.
        const double part = double(std::clamp(value, min, max) - min) / double(max - min);
        return std::uint16_t(std::lround(part * FullLevel));
    }

    static long FromLevel(std::uint16_t level, long min, long max)
    {
        // Level 0 gives min and 65535 gives max. Rounding lets coarse ranges survive a round trip:
        // 32768 in a range of 0 to 100 gives 50.0008, which is 50 again.
        return min + std::lround(double(level) / FullLevel * double(max - min));
    }

    // Runs once per mixer, from Open, so indexes handed to callers keep their meaning while it
    // lives.
    void ReadLayout()
    {
        std::vector<MixerLine> playback, capture;
        for (snd_mixer_elem_t* e = alsa->snd_mixer_first_elem(handle_); e; e = alsa->snd_mixer_elem_next(e)) {
            if (!alsa->snd_mixer_selem_is_active(e))
                continue;
            const QString name = QString::fromLocal8Bit(alsa->snd_mixer_selem_get_name(e));
            // A volume or a switch alone is enough to be listed. The two tests are independent, so
            // one element can land in both lists.
            if (alsa->snd_mixer_selem_has_playback_volume(e) || alsa->snd_mixer_selem_has_playback_switch(e))
                playback.push_back({name, e, false});
            if (alsa->snd_mixer_selem_has_capture_volume(e) || alsa->snd_mixer_selem_has_capture_switch(e))
                capture.push_back({name, e, true});
        }
        // Playback goes first, so it is destination 0 whenever a playback control exists.
        AddDestination(QStringLiteral("Volume Control"), playback, QStringLiteral("Master"));
        AddDestination(QStringLiteral("Recording Control"), capture, QStringLiteral("Capture"));
    }

    // The destination line is the named control when there is one, else the first.
    void AddDestination(const QString& name, std::vector<MixerLine> lines, const QString& mainControl)
    {
        // A side without controls gets no destination; with capture controls only, "Recording
        // Control" becomes destination 0.
        if (lines.empty())
            return;
        // The search uses the ALSA names, so it must come before the front line is renamed below.
        auto main = std::find_if(lines.begin(), lines.end(), [&](const MixerLine& l) { return l.name == mainControl; });
        if (main == lines.end())
            main = lines.begin();
        // Moves the main line to the front and keeps the others in order: PCM, Master, Line
        // becomes Master, PCM, Line.
        std::rotate(lines.begin(), main, main + 1);
        lines.front().name = name;
        destinations_.push_back({name, std::move(lines)});
    }

    // Gives null for a closed mixer or an index out of range, which ReadLevels and WriteLevels
    // turn into false instead of an exception. The pointer refers into destinations_ and is not
    // the caller's to free.
    const MixerLine* Find(int destination, int line) const
    {
        if (!handle_ || destination < 0 || destination >= int(destinations_.size()))
            return nullptr;
        const auto& lines = destinations_[size_t(destination)].lines;
        if (line < 0 || line >= int(lines.size()))
            return nullptr;
        return &lines[size_t(line)];
    }

    void RequireOpen() const
    {
        if (!handle_)
            throw PlatformError("The mixer is not open.");
    }

    snd_mixer_t* handle_ = nullptr;
    // The element pointers inside belong to handle_ and are valid only while it is open.
    std::vector<Destination> destinations_;
};

class AlsaAudioMixerFactory final : public AudioMixerFactory {
public:
    std::unique_ptr<TAudioMixer> create() override { return std::make_unique<AlsaAudioMixer>(); }
};

ServiceSlot<AudioMixerFactory, AlsaAudioMixerFactory> factorySlot;

} // namespace

AudioMixerFactory& audioMixerFactory() { return factorySlot.get(); }

// An AlsaAudioMixer keeps no link to its factory, so a replacement affects only mixers created
// afterwards.
void setAudioMixerFactory(std::unique_ptr<AudioMixerFactory> replacement) { factorySlot.set(std::move(replacement)); }

// The ALSA mixer comes back closed; the caller owns it and must call Open before asking for names
// or levels.
std::unique_ptr<TAudioMixer> CreateAudioMixer() { return audioMixerFactory().create(); }

} // namespace platform
