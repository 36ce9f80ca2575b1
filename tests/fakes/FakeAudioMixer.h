#pragma once
// A mixer with the destinations, lines and levels a test gives it. While an object of
// this class lives, every mixer the program creates is a fake that reads and writes the
// levels held here, so a test sees each step at once.
//
// At start it looks like a typical sound card: "Volume Control" with the lines
// "Volume Control", "Wave" and "Line In", and "Recording Control" with "Recording
// Control" and "Microphone"; every level at 32768, nothing muted.

#include "platform/AudioMixer.h"

#include <QStringList>
#include <vector>

class FakeAudioMixer {
public:
    struct Line {
        QString name;
        platform::LineLevels levels;
        bool fails = false; // reads and writes of this line are refused
    };
    struct Destination {
        QString name;
        std::vector<Line> lines;
    };

    FakeAudioMixer();
    ~FakeAudioMixer();
    FakeAudioMixer(const FakeAudioMixer&) = delete;
    FakeAudioMixer& operator=(const FakeAudioMixer&) = delete;

    std::vector<Destination> destinations;
    bool opens = true;          // false: there is no mixer (Open fails, nothing can be read)
    bool namesRaise = false;    // the names cannot be read: DestinationNames raises
    int created = 0;            // mixers the program created
    int openCalls = 0;
    int writes = 0;             // levels written
    // The control's number of steps above 0, as the card counts its levels (plain ALSA
    // cards: 31, 87, 127; PulseAudio and PipeWire: 65536). A level written goes to the
    // nearest step, as ALSA converts it, and reads back as that step. 0: exact.
    int steps = 0;
    // A level as a control of `steps` steps keeps it.
    platform::LineLevels rounded(const platform::LineLevels& levels) const;
    std::uint16_t rounded(std::uint16_t level) const;

    platform::LineLevels& levels(int destination, int line);
    // Line 0 of destination 0, the master level of the default layout.
    platform::LineLevels& master() { return levels(0, 0); }

private:
    class Mixer;
    class Factory;
};
