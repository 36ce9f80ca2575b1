#pragma once
// TAudioMixer: the sound card's mixer as destinations, each with lines that have a left
// and a right level (0 to 65535) and a mute state. Line 0 of a destination is the
// destination line itself, then come its source lines. The Linux backend shows the ALSA
// simple mixer of the "default" device as the destination "Volume Control", whose line 0
// is the master playback level (the Master control, else the first playback control),
// followed by the other playback controls under their ALSA names, and, when there are
// capture controls, the destination "Recording Control" laid out the same way. Tests
// install a mixer with the destinations and levels they give it.

#include <QStringList>
#include <cstdint>
#include <memory>

namespace platform {

struct LineLevels {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    bool mute = false;
};

class TAudioMixer {
public:
    virtual ~TAudioMixer() = default;
    // Reads the destinations and lines; true when that worked. Opening an open mixer
    // does nothing more and reports success.
    virtual bool Open() = 0;
    // Both throw PlatformError when the mixer is not open.
    virtual QStringList DestinationNames() = 0;
    // A line with neither a level nor a mute switch is listed with an empty name.
    virtual QStringList LineNames(int destination) = 0;
    // False when there is no such line or the mixer refuses. A line with one common level
    // reports it as both; writing such a line takes the left level.
    virtual bool ReadLevels(int destination, int line, LineLevels& levels) = 0;
    virtual bool WriteLevels(int destination, int line, const LineLevels& levels) = 0;
};

// Makes the mixers: each owner (the sound player window) creates its own.
class AudioMixerFactory {
public:
    virtual ~AudioMixerFactory() = default;
    virtual std::unique_ptr<TAudioMixer> create() = 0;
};

AudioMixerFactory& audioMixerFactory();
// nullptr restores the ALSA mixer.
void setAudioMixerFactory(std::unique_ptr<AudioMixerFactory> replacement);

// audioMixerFactory().create()
std::unique_ptr<TAudioMixer> CreateAudioMixer();

} // namespace platform
