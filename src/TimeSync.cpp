// Synchronization with a time server: one SNTP request to a server drawn from
// timeservers.txt, its reply, the attempts around it, and setting the system clock. Every
// step is an event: the lookup's answer, the reply's arrival, an attempt's two seconds
// (which begin before the lookup).
#include "TimeSync.h"

#include "Sntp.h"
#include "TimeServers.h"
#include "platform/HandlerGuard.h"
#include "platform/WSocket.h"

#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <cstring>
#include <exception>

TTimeSync::TTimeSync(QObject* parent)
    : QObject(parent), WSocket1(new WSocket(this)), AttemptTimer(new QTimer(this))
{
    AttemptTimer->setSingleShot(true);
    // An attempt waits its whole two seconds: a coarse timer may end it up to 5 % early.
    AttemptTimer->setTimerType(Qt::PreciseTimer);
    AttemptTimer->setInterval(AttemptMs);
    connect(AttemptTimer, &QTimer::timeout, this, [this] { platform::guarded([this] { AttemptTimedOut(); }); });
    WSocket1->OnConnected = [this] { platform::guarded([this] { Connected(); }); };
    WSocket1->OnError = [this](const QString& error) { Fail(error); };
    WSocket1->OnDataAvailable = [this] { platform::guarded([this] { WSocket1DataAvailable(); }); };
}

TTimeSync::~TTimeSync() = default;

bool TTimeSync::Running() const { return running_; }

void TTimeSync::SyncClock(SyncRequest request)
{
    if (running_) {
        // Joins the one running. The user's request makes it theirs: it may ask for a
        // password, its refusal is reported, and it asks the servers even where the
        // system keeps its own time, so the user hears from the system why not.
        if (request == SyncRequest::ByUser && request_ == SyncRequest::Automatic) {
            request_ = SyncRequest::ByUser;
            if (askingNetworkTime_) {
                askingNetworkTime_ = false;
                StartQuery();
            }
        }
        return;
    }
    running_ = true;
    request_ = request;
    const std::uint64_t run = ++run_;
    if (request == SyncRequest::ByUser) {
        StartQuery();
        return;
    }
    // Where the system sets its clock from the network itself, the servers are not
    // asked: the time service would refuse their time anyway.
    askingNetworkTime_ = true;
    QPointer<TTimeSync> self(this);
    platform::clockSetter().askNetworkTimeOn([self, run](bool on) {
        if (!self || self->run_ != run || !self->askingNetworkTime_)
            return;
        self->askingNetworkTime_ = false;
        if (on)
            self->Finish(true);
        else
            self->StartQuery();
    });
}

void TTimeSync::StartQuery()
{
    attempt_ = 0;
    NextAttempt();
}

// The next attempt, with its own draw. An attempt whose line is empty sends nothing,
// does not wait and still counts.
void TTimeSync::NextAttempt()
{
    AttemptTimer->stop();
    while (++attempt_ <= MaxAttempts) {
        QString server;
        try {
            server = PickTimeServer();
            ReplyTime = 0;
            if (server.isEmpty())
                continue;
            SendTimeRequest(server);
        } catch (const std::exception& e) {
            Fail(QString::fromLocal8Bit(e.what()));
        }
        return; // the lookup, then the reply or the attempt's timer, carry on from here
    }
    Finish(false);
}

void TTimeSync::SendTimeRequest(const QString& server)
{
    try {
        WSocket1->Close();
    } catch (...) {
        // Closing only frees the settings for change; how it went does not matter.
    }
    WSocket1->SetProto(QStringLiteral("udp"));
    WSocket1->SetPort(QString::number(platform::timeServerPort().number()));
    WSocket1->SetLocalPort(QStringLiteral("0"));
    WSocket1->SetAddr(server);
    WSocket1->Connect(); // Connected or Fail follow once the name is looked up
    // The attempt's two seconds cover the lookup and the reply together: a resolver that
    // does not answer costs the attempt, never more, and its lookup is abandoned with the
    // socket when the next attempt or the end closes it.
    AttemptTimer->start();
}

void TTimeSync::Connected()
{
    // A fresh unpredictable value in the transmit timestamp comes back as the reply's
    // originate timestamp; nothing else can be the answer to this request.
    RequestOriginate = QRandomGenerator::system()->generate64();
    const QByteArray request = sntp::BuildRequest(RequestOriginate);
    try {
        WSocket1->Send(request.constData(), int(request.size()));
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
}

void TTimeSync::WSocket1DataAvailable()
{
    std::uint8_t buffer[sntp::ReplyBufferSize];
    WSocket::Sender from;
    const int length = WSocket1->ReceiveFrom(buffer, sizeof buffer, from);
    if (length < 0 || !running_)
        return;
    if (!WSocket1->IsPeer(from.address) || from.port != WSocket1->PeerPort())
        return; // not from the server asked
    // A server that does not know the time, a kiss-o'-death, or a datagram that does not
    // answer our request would set the clock to nonsense: it is dropped like a stranger's.
    if (sntp::CheckReply(buffer, length, RequestOriginate) != sntp::ReplyVerdict::Accepted)
        return;
    std::memcpy(LastReply, buffer, sizeof LastReply);
    ServerTimeUtc = sntp::TransmitTimeOf(LastReply);
    ReplyTime = ServerTimeUtc - sntp::ZoneBiasDays();
    WSocket1->Close();
    AttemptTimer->stop();
    SetPcClock(ReplyTime, request_); // whatever the system answers, a server did answer
    Finish(true);
}

void TTimeSync::AttemptTimedOut()
{
    if (running_)
        NextAttempt();
}

void TTimeSync::Finish(bool replied)
{
    AttemptTimer->stop();
    // A reply that comes after the last attempt is no longer waited for.
    WSocket1->Close();
    running_ = false;
    askingNetworkTime_ = false;
    ++run_;
    if (OnSyncDone)
        OnSyncDone(replied);
}

// The synchronization ends at once with the error, without further attempts and without
// touching the clock.
void TTimeSync::Fail(const QString& error)
{
    AttemptTimer->stop();
    WSocket1->Close();
    running_ = false;
    askingNetworkTime_ = false;
    ++run_;
    platform::reportError(error);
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

void TTimeSync::SetPcClock(platform::TDateTime localTime, SyncRequest request)
{
    const platform::TDateTime utc = localTime + sntp::ZoneBiasDays();
    platform::DateParts date;
    platform::TimeParts time;
    platform::DecodeDateTime(utc, date, time); // the milliseconds are dropped below
    const platform::SystemTime wanted{date.year, date.month, date.day, time.hour, time.minute, time.second};
    const platform::Authorisation authorisation =
        request == SyncRequest::ByUser ? platform::Authorisation::MayPrompt : platform::Authorisation::NoPrompt;
    // The answer may wait for a password; nothing here waits for it. Only the user hears
    // of a refusal, and only one they can do something about.
    platform::clockSetter().setSystemTime(wanted, authorisation, [request](const platform::SetTimeResult& result) {
        if (request != SyncRequest::ByUser)
            return;
        const QString message = platform::RefusalMessage(result);
        if (!message.isEmpty())
            platform::reportError(message);
    });
}
