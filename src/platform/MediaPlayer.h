#pragma once
// The media player: one sound file (WAV or MIDI) open at a time, played from its current
// position, stopped, rewound, and closed. The program's sound player drives it by
// commands in the manner of a media control device:
//  - SetNotify applies to the next command only: true asks for a notification when the
//    command completes, false suppresses it. Without a request a play notifies; the other
//    commands do not.
//  - No command waits for the sound output: each returns at once, and what the output
//    does with it (opening, playing, closing) happens elsewhere. A failure found there
//    (the output cannot be opened or went away, the file cannot be decoded) comes later
//    through OnFailure, and the file is then closed.
//  - A play that was to notify and is cut short by Stop, Close, Rewind or another play is
//    notified as aborted or superseded.
//  - Notifications and failures come on the user-interface thread, through the event
//    loop, never from inside a command: they are handled when events are next dispatched.
// Commands on a player with no file open raise PlayerError, except Close, which then
// does nothing. The production backend plays through SDL2_mixer; tests install a fake.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

enum class PlayerMode { NotReady, Stopped, Playing, Seeking, Paused, Open };
enum class NotifyValue { Successful, Superseded, Aborted, Failure };
constexpr std::uint32_t UnknownSoundLength = 0xFFFFFFFF;

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    QString FileName; // the file that Open opens next
    std::function<void(NotifyValue)> OnNotify;
    // A command failed after it had returned: the error's text, and whether the file is at
    // fault (not a sound, unreadable) rather than the output. The file is closed by then.
    std::function<void(const QString& error, bool fileAtFault)> OnFailure;

    void SetNotify(bool notify) { request_.notify = notify; }

    // Opens FileName, choosing the device by its extension (.wav wave audio, .mid MIDI
    // sequencer). An open file is closed first. Raises UnplayableFile when the file is
    // missing; an open that fails on the output or in decoding may instead be reported
    // through OnFailure.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // From the current position; from the start when the position is at the end.
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Rewind() = 0;

    virtual PlayerMode Mode() = 0;
    // In milliseconds. Position equals Length once a play has run to its end; a length not
    // known (yet) is 0xFFFFFFFF.
    virtual std::uint32_t Position() = 0;
    virtual std::uint32_t Length() = 0;
    // The device number of the open file; 0 when none is open.
    virtual std::uint16_t DeviceID() const = 0;
    // The number of the window that receives the notifications.
    virtual std::uint32_t Handle() const = 0;

protected:
    struct Request {
        std::optional<bool> notify;
    };
    // What was asked for the command now running; the requests are used up by it.
    Request TakeRequest() { return std::exchange(request_, Request{}); }

private:
    Request request_;
};

// Makes the players: each owner (the sound player window) creates its own.
class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    virtual std::unique_ptr<MediaPlayer> create() = 0;
};

MediaPlayerFactory& mediaPlayerFactory();
// nullptr restores the SDL2_mixer player.
void setMediaPlayerFactory(std::unique_ptr<MediaPlayerFactory> replacement);

// mediaPlayerFactory().create()
std::unique_ptr<MediaPlayer> CreateMediaPlayer();

// A WAV file's length in milliseconds from its header, or UnknownSoundLength.
std::uint32_t WaveFileLength(const QString& fileName);

// The output level of the production player, 0 (silent) to 65535 (full), for every play
// from now on and for the one playing. The output volume calls (OutputVolume.h) set it.
void SetPlayerOutputLevel(std::uint16_t level);

} // namespace platform
