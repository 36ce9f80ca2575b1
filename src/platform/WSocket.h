#pragma once
// WSocket: the UDP client socket of the time-server query. What the query needs of a
// socket and no more, none of it waiting: close; settings that are changed only while
// closed; a connect that looks the address up without blocking and reports when the
// socket is ready or why it cannot be; sending one datagram to the resolved address;
// reading one whole datagram with its sender; and a data-available notification. Every
// notification comes through the event loop, never inside the call that caused it.
//
// Errors found at once (a setting changed while open, a send that fails) raise
// platform::SocketError with a readable text; errors of the lookup and of opening the
// socket go to OnError with such a text.
//
// A plain datagram socket watched by the event loop, and the C library's asynchronous
// name lookup: a synchronization every few hours needs no networking library loaded for
// as long as the clock runs.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform {

// The port time servers answer on: 123. Tests install a port of a scripted responder on
// loopback; nothing else changes it.
class TimeServerPort {
public:
    virtual ~TimeServerPort() = default;
    virtual quint16 number() = 0;
};

TimeServerPort& timeServerPort();
// nullptr restores 123.
void setTimeServerPort(std::unique_ptr<TimeServerPort> replacement);

} // namespace platform

class WSocket : public QObject {
    Q_OBJECT
public:
    explicit WSocket(QObject* parent = nullptr);
    ~WSocket() override;

    // Harmless on a closed socket. Also abandons a lookup in progress: neither
    // OnConnected nor OnError comes for it.
    void Close();

    // Accepted only while the socket is closed (no lookup in progress); SocketError
    // otherwise.
    void SetProto(const QString& proto); // "udp" is the protocol this layer speaks
    void SetPort(const QString& port);
    void SetLocalPort(const QString& port);
    // Stored without the blanks and control characters around it; what is left may be
    // empty, and Connect then fails.
    void SetAddr(const QString& addr);

    // Starts resolving Addr (dotted IPv4 address or host name, IPv4 only) and returns at
    // once. Once resolved, opens a datagram socket bound to any local address and
    // LocalPort (0: a free one), turns on the data-available notification and runs
    // OnConnected; when it cannot, runs OnError with the reason. Sends nothing.
    void Connect();

    // One datagram to the resolved address and Port; only after OnConnected.
    void Send(const void* data, int length);

    // An IPv4 address in host byte order.
    using Address = quint32;

    // The resolved address and port that Send goes to.
    Address PeerAddress() const { return peer_; }
    quint16 PeerPort() const { return peerPort_; }

    struct Sender {
        Address address = 0;
        quint16 port = 0;
    };
    // Reads the waiting datagram into `buffer` and returns its length. A datagram longer
    // than `size` is dropped whole and the read fails; a failed read returns -1.
    int ReceiveFrom(void* buffer, int size, Sender& from);

    std::function<void()> OnConnected;
    std::function<void(const QString& error)> OnError;
    // Run on the event loop whenever a datagram is waiting. The handler is expected to
    // read one; while more wait, it is run again.
    std::function<void()> OnDataAvailable;

    struct Lookup; // a name lookup of the C library's (the source file's own)

private:
    enum class State { Closed, Resolving, Open };
    void RequireClosed(const char* what) const;
    void AbandonLookup();
    void LookupProgress();
    void Resolved(Address address, const QString& error);
    void CloseSocket();
    void DeliverDataAvailable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    State state_ = State::Closed;
    Lookup* lookup_ = nullptr;      // the name lookup in progress
    QTimer* lookupPoll_;            // looks at it until it ends
    std::uint64_t generation_ = 0; // an outcome queued before Close belongs to an older connect
    QString proto_ = QStringLiteral("tcp");
    quint16 port_ = 0;
    quint16 localPort_ = 0;
    QString addr_;
    Address peer_ = 0;
    quint16 peerPort_ = 0;
};
