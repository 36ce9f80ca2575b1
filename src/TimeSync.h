#pragma once
// TTimeSync: synchronization with a time server, without a window and without waiting.
// One synchronization draws a line of timeservers.txt, looks the server up (IPv4 or
// IPv6), sends it an SNTP request and takes the reply when it comes; an attempt that has
// no accepted reply within two seconds of its start, lookup included, gives way to the
// next, with a fresh draw, up to four attempts: a synchronization that gets no answer
// ends within about eight seconds, however slow the resolver. When a server answered,
// its time goes to the system clock through the time service.
//
// Everything runs on events of the user-interface thread: SyncClock returns at once, and
// the face, the bells and the alarm go on while a synchronization runs.

#include "platform/ClockSetter.h"
#include "platform/DateTime.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
class WSocket;

// Who asked: only a synchronization the user asked for may have the desktop ask for a
// password, and only its refusal is reported; the tick's automatic one never brings up a
// dialog unasked.
enum class SyncRequest { Automatic, ByUser };

class TTimeSync : public QObject {
    Q_OBJECT
public:
    explicit TTimeSync(QObject* parent = nullptr);
    ~TTimeSync() override;

    // Starts a synchronization and returns at once. A request made while one runs joins
    // it; a request of the user's joining an automatic one makes it the user's.
    //
    // An automatic synchronization first asks whether the system keeps its own time from
    // the network; then it asks no server at all and ends as done (replied = true), as
    // there is nothing to try again sooner.
    void SyncClock(SyncRequest request);
    bool Running() const;

    // When it ends: replied = a time server answered (its time has been handed to the
    // time service, whose answer may come later). A synchronization ended by an error (a
    // server list that cannot be read, a name that cannot be resolved, no socket) reports
    // the error and ends without this call, as an error abandons the work it interrupts.
    std::function<void(bool replied)> OnSyncDone;

    // One line of timeservers.txt, drawn at random; empty without a list.
    QString PickTimeServer();
    // Hands the local date-time, back in UTC and cut to the second, to the time service.
    // Its answer comes later; a refusal of a request of the user's is reported.
    void SetPcClock(platform::TDateTime localTime, SyncRequest request);

    static constexpr int MaxAttempts = 4;
    static constexpr int AttemptMs = 2000; // one attempt's wait for the lookup and the reply

private:
    void StartQuery();
    void NextAttempt();
    void SendTimeRequest(const QString& server);
    void Connected();
    void WSocket1DataAvailable();
    void AttemptTimedOut();
    void Finish(bool replied);
    void Fail(const QString& error);
    void TimeServiceAnswered(const platform::SetTimeResult& result, SyncRequest request);

    WSocket* WSocket1;
    QTimer* AttemptTimer;
    bool running_ = false;
    bool askingNetworkTime_ = false;
    std::uint64_t run_ = 0; // tells the answers of an ended synchronization from the current one's
    SyncRequest request_ = SyncRequest::Automatic;
    int attempt_ = 0;

    std::uint8_t LastReply[48] = {};       // the first 48 bytes of the last accepted reply
    platform::TDateTime ServerTimeUtc = 0; // its transmit time, UTC
    platform::TDateTime ReplyTime = 0;     // the same in local time; 0: no reply accepted
    std::uint64_t RequestOriginate = 0;    // what the reply to the request sent must echo
};
