/*
 * Puts a test's own destinations and levels behind the program's mixer interface. The factory
 * installed by the constructor hands out mixers that hold no levels themselves: they read and
 * write the vectors of the one FakeAudioMixer, so a level written through one mixer is seen by the
 * others and by the test. A mixer keeps only its own open flag; until that is set, asking for
 * names raises, while reading or writing levels returns false. Mixers and factory hold a plain
 * pointer to the fake, so it must outlive their use.
 */
#include "fakes/FakeAudioMixer.h"

#include "platform/Errors.h"

#include <cmath>
#include <stdexcept>

namespace {
constexpr std::uint16_t HalfLevel = 32768;
} // namespace

class FakeAudioMixer::Mixer final : public platform::TAudioMixer {
public:
    explicit Mixer(FakeAudioMixer* state) : state_(state) {}

    bool Open() override
    {
        ++state_->openCalls;
        if (open_)
            return true;
        // The test's flag is read at each attempt, so a mixer that failed to open can succeed
        // later; one already open stays open whatever the flag becomes.
        open_ = state_->opens;
        return open_;
    }
    QStringList DestinationNames() override
    {
        requireOpen();
        if (state_->namesRaise)
            throw platform::PlatformError("The mixer cannot be read.");
        QStringList names;
        for (const Destination& d : state_->destinations)
            names << d.name;
        return names;
    }
    QStringList LineNames(int destination) override
    {
        requireOpen();
        QStringList names;
        // An index out of range raises std::out_of_range here, a negative one too, as the cast
        // makes it huge. ReadLevels and WriteLevels return false instead.
        for (const Line& l : state_->destinations.at(size_t(destination)).lines)
            names << l.name;
        return names;
    }
    bool ReadLevels(int destination, int line, platform::LineLevels& levels) override
    {
        Line* l = find(destination, line);
        if (!l || l->fails)
            return false;
        levels = l->levels;
        return true;
    }
    bool WriteLevels(int destination, int line, const platform::LineLevels& levels) override
    {
        Line* l = find(destination, line);
        if (!l || l->fails)
            return false;
        // Rounding happens on writing only; levels the test sets directly read back exactly.
        l->levels = state_->rounded(levels);
        ++state_->writes;
        return true;
    }

private:
    void requireOpen() const
    {
        if (!open_)
            throw platform::PlatformError("The mixer is not open.");
    }
    Line* find(int destination, int line)
    {
        if (!open_ || destination < 0 || destination >= int(state_->destinations.size()))
            return nullptr;
        auto& lines = state_->destinations[size_t(destination)].lines;
        if (line < 0 || line >= int(lines.size()))
            return nullptr;
        return &lines[size_t(line)];
    }

    FakeAudioMixer* state_;
    bool open_ = false;
};

class FakeAudioMixer::Factory final : public platform::AudioMixerFactory {
public:
    explicit Factory(FakeAudioMixer* state) : state_(state) {}
    std::unique_ptr<platform::TAudioMixer> create() override
    {
        ++state_->created;
        return std::make_unique<Mixer>(state_);
    }

private:
    FakeAudioMixer* state_;
};

FakeAudioMixer::FakeAudioMixer()
{
    const platform::LineLevels half{HalfLevel, HalfLevel, false};
    destinations = {
        {QStringLiteral("Volume Control"),
         {{QStringLiteral("Volume Control"), half}, {QStringLiteral("Wave"), half}, {QStringLiteral("Line In"), half}}},
        {QStringLiteral("Recording Control"),
         {{QStringLiteral("Recording Control"), half}, {QStringLiteral("Microphone"), half}}},
    };
    platform::setAudioMixerFactory(std::make_unique<Factory>(this));
}

FakeAudioMixer::~FakeAudioMixer() { platform::setAudioMixerFactory(nullptr); }

platform::LineLevels& FakeAudioMixer::levels(int destination, int line)
{
    return destinations.at(size_t(destination)).lines.at(size_t(line)).levels;
}

// Goes to the nearest step and back. With 31 steps, 32768 is 15.5002 steps, so step 16, which
// reads back as 33825; 0 and 65535 stay as they are.
std::uint16_t FakeAudioMixer::rounded(std::uint16_t level) const
{
    if (steps <= 0)
        return level;
    const long step = std::lround(double(level) * steps / 65535.0);
    return std::uint16_t(std::lround(double(step) * 65535.0 / steps));
}

platform::LineLevels FakeAudioMixer::rounded(const platform::LineLevels& levels) const
{
    return {rounded(levels.left), rounded(levels.right), levels.mute};
}
