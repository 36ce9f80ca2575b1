// Synchronization with a time server: one SNTP request to a server drawn from
// timeservers.txt, its reply, the attempts around it, and setting the system clock.
#include "TimeSync.h"

#include "Sntp.h"
#include "TimeServers.h"
#include "common_unit.h"
#include "platform/ClockSetter.h"
#include "platform/HandlerGuard.h"
#include "platform/WSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstring>

namespace {
constexpr int MaxAttempts = 4;
constexpr int WaitsPerAttempt = 100;
constexpr std::int32_t WaitMs = 20;
} // namespace

TTimeSync::TTimeSync(QObject* parent) : QObject(parent) {}

bool TTimeSync::Running() const { return running_; }

void TTimeSync::CreateWSocket1()
{
    WSocket1 = new WSocket(this);
    WSocket1->OnDataAvailable = [this] { platform::guarded([this] { WSocket1DataAvailable(); }); };
}

void TTimeSync::SendTimeRequest(const QString& server)
{
    if (server.isEmpty())
        return;
    if (!WSocket1)
        CreateWSocket1();
    try {
        WSocket1->Close();
    } catch (...) {
        // Closing only frees the settings for change; how it went does not matter.
    }
    WSocket1->SetProto(QStringLiteral("udp"));
    WSocket1->SetPort(QString::number(platform::timeServerPort().number()));
    WSocket1->SetLocalPort(QStringLiteral("0"));
    WSocket1->SetAddr(server);

    // A fresh unpredictable value in the transmit timestamp comes back as the reply's
    // originate timestamp; nothing else can be the answer to this request.
    RequestOriginate = QRandomGenerator::system()->generate64();
    const QByteArray request = sntp::BuildRequest(RequestOriginate);
    WSocket1->Connect();
    WSocket1->Send(request.constData(), int(request.size()));
}

void TTimeSync::WSocket1DataAvailable()
{
    std::uint8_t buffer[sntp::ReplyBufferSize];
    WSocket::Sender from;
    const int length = WSocket1->ReceiveFrom(buffer, sizeof buffer, from);
    if (length < 0)
        return;
    if (from.address != WSocket1->PeerAddress() || from.port != WSocket1->PeerPort())
        return; // not from the server asked
    // A server that does not know the time, a kiss-o'-death, or a datagram that does not
    // answer our request would set the clock to nonsense: it is dropped like a stranger's.
    if (sntp::CheckReply(buffer, length, RequestOriginate) != sntp::ReplyVerdict::Accepted)
        return;
    std::memcpy(LastReply, buffer, sizeof LastReply);
    ServerTimeUtc = sntp::TransmitTimeOf(LastReply);
    ReplyTime = ServerTimeUtc - sntp::ZoneBiasDays();
    WSocket1->Close();
}

QString TTimeSync::PickTimeServer()
{
    const QString name = TimeServersFileName();
    // Only a file is a list: a folder or a special file of that name counts as no list,
    // so the synchronization ends quietly and nothing waits on a pipe.
    if (!QFileInfo(name).isFile())
        return {};
    ServerListFile list(name);
    std::uint32_t lines = 0;
    while (lines < UINT32_MAX && list.next(nullptr))
        ++lines;
    list.rewind();
    const std::uint32_t r = ServerDraw().draw(lines);
    QByteArray line, result;
    for (std::uint64_t read = 0; read <= r && list.next(&line); ++read)
        result = line;
    return QString::fromLatin1(result); // one byte per character
}

platform::TDateTime TTimeSync::QueryTimeServers()
{
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        const QString server = PickTimeServer();
        ReplyTime = 0;
        if (!server.isEmpty()) {
            SendTimeRequest(server);
            // The reply comes in as a notification dispatched inside these waits.
            for (int wait = 0; wait < WaitsPerAttempt && ReplyTime == 0; ++wait)
                PumpWait(WaitMs);
        }
        if (ReplyTime != 0)
            break;
    }
    return ReplyTime;
}

bool TTimeSync::SetPcClock(platform::TDateTime localTime, SyncRequest request)
{
    const platform::TDateTime utc = localTime + sntp::ZoneBiasDays();
    platform::DateParts date;
    platform::TimeParts time;
    platform::DecodeDateTime(utc, date, time); // the milliseconds are dropped below
    const platform::SystemTime wanted{date.year, date.month, date.day, time.hour, time.minute, time.second};
    // Handed over without waiting for the system's verdict, so a password dialog never
    // holds up the caller, which may be the tick.
    const platform::Authorisation authorisation =
        request == SyncRequest::ByUser ? platform::Authorisation::MayPrompt : platform::Authorisation::NoPrompt;
    return platform::clockSetter().setSystemTime(wanted, authorisation);
}

void TTimeSync::SyncClock(SyncRequest request)
{
    if (running_)
        return; // joins the one that runs
    running_ = true;
    platform::TDateTime reply = 0;
    try {
        reply = QueryTimeServers();
    } catch (...) {
        running_ = false;
        if (OnSyncDone)
            OnSyncDone(false);
        throw;
    }
    if (reply != 0)
        SetPcClock(reply, request); // a refusal leaves the clock alone; a server did answer
    running_ = false;
    if (OnSyncDone)
        OnSyncDone(reply != 0);
}
