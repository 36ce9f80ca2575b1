#include "platform/OutputVolume.h"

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
        SetPlayerOutputLevel(std::uint16_t(volume & 0xFFFFu));
        return MMSYSERR_NOERROR;
    }
};

std::unique_ptr<OutputVolume>& current()
{
    static std::unique_ptr<OutputVolume> instance = std::make_unique<PlayerOutputVolume>();
    return instance;
}

} // namespace

OutputVolume& outputVolume() { return *current(); }

void SetOutputVolume(std::unique_ptr<OutputVolume> replacement)
{
    current() = replacement ? std::move(replacement) : std::make_unique<PlayerOutputVolume>();
}

} // namespace platform
