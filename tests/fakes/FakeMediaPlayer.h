#pragma once
// A recording media player and output volume. While an object of this class lives, every
// media player the program creates is a fake that records into it, and the MIDI and wave
// output volume calls are recorded here too.
//
// The fake plays nothing and takes no time: a play runs until the test calls finishPlay().
// Notifications are queued as the real player queues them and delivered when events are
// dispatched (PumpWait, QCoreApplication::processEvents) or at once by
// deliverNotifications(). The output can be made absent (every open fails later, as the
// real player's output does) or lost while a sound plays.

#include "platform/MediaPlayer.h"
#include "platform/OutputVolume.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <deque>
#include <vector>

class FakeMediaPlayer {
public:
    FakeMediaPlayer();
    ~FakeMediaPlayer();
    FakeMediaPlayer(const FakeMediaPlayer&) = delete;
    FakeMediaPlayer& operator=(const FakeMediaPlayer&) = delete;

    // Every command in order, with what was asked for it: "Open notify /path/a.wav",
    // "Play", "Play notify", "Stop quiet", "Rewind notify", "Close".
    QStringList calls;
    // Plays only, by file name: "onebell.wav".
    QStringList plays() const;

    struct VolumeCall {
        QString output; // "midi" or "wave"
        std::uint32_t device;
        std::uint32_t word;
        bool accepted;
    };
    std::vector<VolumeCall> volumeCalls;
    // The words that were taken, per output, in order.
    std::vector<std::uint32_t> acceptedWords(const QString& output) const;
    // The left-channel level of the last word taken by either output (65535 at start),
    // as the Linux backend sets the player's level.
    std::uint16_t outputLevel() const { return outputLevel_; }
    // Which device numbers the outputs take; by default those of the Linux backend:
    // 0 and the mapper.
    std::function<bool(const QString& output, std::uint32_t device)> accepts;

    // Files whose Open raises UnplayableFile, as a file that is no sound does.
    QSet<QString> unplayable;
    // Files that open, but whose failure (the file at fault) comes later, from the event
    // loop, as the real player finds a file that is no sound.
    QSet<QString> unplayableLater;
    // Not empty: the output is absent, and every open fails later with this text.
    QString outputAbsent;

    // The output goes away now: the open file is closed and the player told of it.
    // False when nothing was open.
    bool loseOutput(const QString& error);

    // The state of the player.
    bool isOpen() const { return open_; }
    bool isPlaying() const { return open_ && playing_; }
    QString openFile() const { return open_ ? file_ : QString(); }

    // The sound that plays reaches its end: its notification is queued and, with every
    // other queued one, delivered now. False when nothing was playing.
    bool finishPlay();
    // Delivers the queued notifications now, in order.
    void deliverNotifications();
    int pendingNotifications() const { return int(pending_.size()); }

private:
    class Player;
    friend class Player;
    class Factory;
    class Output;

    struct Request {
        std::optional<bool> notify;
    };
    QString describe(const QString& command, const Request& request) const;
    void open(const QString& file, const Request& request);
    void close(const Request& request);
    void play(const Request& request);
    void failLater(const QString& error, bool fileAtFault);
    void stop(const Request& request);
    void rewind(const Request& request);
    platform::PlayerMode mode() const;
    std::uint32_t position() const;
    void requireOpen() const;
    void endPlay(platform::NotifyValue why);
    void queue(platform::NotifyValue value);
    std::uint32_t setVolume(const QString& output, std::uint32_t device, std::uint32_t word);

    Player* player_ = nullptr; // the one the program holds
    QObject context_;          // posted deliveries die with the recorder
    std::deque<platform::NotifyValue> pending_;
    QStringList plays_;
    bool open_ = false;
    bool playing_ = false;
    bool atEnd_ = false;
    bool playNotifies_ = false;
    QString file_;
    std::uint16_t outputLevel_ = 0xFFFF;
};
