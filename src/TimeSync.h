#pragma once
// TTimeSync: synchronization with a time server: one SNTP request to a server drawn from
// timeservers.txt, its reply, the attempts around it, and setting the system clock.

#include "platform/DateTime.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class WSocket;

// Who asked: only a synchronization the user asked for may have the desktop ask for a
// password; the tick's automatic one never brings up a dialog unasked.
enum class SyncRequest { Automatic, ByUser };

class TTimeSync : public QObject {
    Q_OBJECT
public:
    explicit TTimeSync(QObject* parent = nullptr);

    // Starts a synchronization; a request made while one runs joins it.
    void SyncClock(SyncRequest request);
    bool Running() const;
    // When it ends: replied = a time server answered.
    std::function<void(bool replied)> OnSyncDone;

    // The steps of a synchronization.
    void SendTimeRequest(const QString& server);
    void WSocket1DataAvailable();
    QString PickTimeServer();
    platform::TDateTime QueryTimeServers();
    bool SetPcClock(platform::TDateTime localTime, SyncRequest request = SyncRequest::Automatic);

    WSocket* WSocket1 = nullptr;

private:
    void CreateWSocket1();
    bool running_ = false;
    std::uint8_t LastReply[48] = {};       // the first 48 bytes of the last accepted reply
    platform::TDateTime ServerTimeUtc = 0; // its transmit time, UTC
    platform::TDateTime ReplyTime = 0;     // the same in local time; 0: no reply accepted
    std::uint64_t RequestOriginate = 0;    // what the reply to the request sent must echo
};
