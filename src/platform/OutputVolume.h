#pragma once
// The volume of the MIDI and wave outputs, set by device number with a 32-bit volume
// word: the left channel's level in the low 16 bits, the right channel's in the high 16.
// The call returns 0 when the device took the word, a non-zero code when there is no such
// device. On Linux there is one output of each kind, number 0, reached also through the
// mapper number 0xFFFFFFFF; both lead to the media player's output level (the left
// channel's level, as the player mixes one level for both channels). Tests install an
// output that records the words.

#include <cstdint>
#include <memory>

namespace platform {

constexpr std::uint32_t MMSYSERR_NOERROR = 0;
constexpr std::uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr std::uint32_t OutputMapper = 0xFFFFFFFF;

class OutputVolume {
public:
    virtual ~OutputVolume() = default;
    virtual std::uint32_t midiOutSetVolume(std::uint32_t device, std::uint32_t volume) = 0;
    virtual std::uint32_t waveOutSetVolume(std::uint32_t device, std::uint32_t volume) = 0;
};

OutputVolume& outputVolume();
// nullptr goes back to the media player's output level.
void setOutputVolume(std::unique_ptr<OutputVolume> replacement);

inline std::uint32_t midiOutSetVolume(std::uint32_t device, std::uint32_t volume)
{
    return outputVolume().midiOutSetVolume(device, volume);
}
inline std::uint32_t waveOutSetVolume(std::uint32_t device, std::uint32_t volume)
{
    return outputVolume().waveOutSetVolume(device, volume);
}

} // namespace platform
