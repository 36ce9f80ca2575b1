/*
 * Sends MIDI and wave volume alike to the media player's one output level, so the last accepted
 * call of either kind wins.
 */
#include "platform/OutputVolume.h"
#include "platform/ServiceSlot.h"

#include "platform/MediaPlayer.h"

namespace platform {

namespace {

class PlayerOutputVolume final : public OutputVolume {
public:
    std::uint32_t midiOutSetVolume(std::uint32_t device, std::uint32_t volume) override { return set(device, volume); }
    std::uint32_t waveOutSetVolume(std::uint32_t device, std::uint32_t volume) override { return set(device, volume); }

private:
    static std::uint32_t set(std::uint32_t device, std::uint32_t volume)
    {
        if (device != 0 && device != OutputMapper)
            return MMSYSERR_BADDEVICEID;
        // The low word alone counts: 0x4000C000 sets level 0xC000 and drops the 0x4000.
        SetPlayerOutputLevel(std::uint16_t(volume & 0xFFFFu));
        return MMSYSERR_NOERROR;
    }
};

ServiceSlot<OutputVolume, PlayerOutputVolume> slot;

} // namespace

OutputVolume& outputVolume() { return slot.get(); }

// Destroys the backend in force, so a reference kept from outputVolume() dangles afterwards.
void setOutputVolume(std::unique_ptr<OutputVolume> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
