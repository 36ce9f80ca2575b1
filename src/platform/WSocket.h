#pragma once
// WSocket: the UDP client socket of the time-server query. What the query needs of a
// socket and no more, none of it waiting: close; settings that are changed only while
// closed; a connect that looks the address up without blocking and reports when the
// socket is ready or why it cannot be; sending one datagram to the resolved address;
// reading one whole datagram with its sender; and a data-available notification. Every
// notification comes through the event loop, never inside the call that caused it.
//
// IPv4 and IPv6 alike. A name may have addresses of both families, and a machine or a
// server may reach only one of them: the datagram goes to the first address of each
// family the lookup gave, over one socket, and whichever answers is heard.
//
// Errors found at once (a setting changed while open, a send that fails) raise
// platform::SocketError with a readable text; errors of the lookup and of opening the
// socket go to OnError with such a text.
//
// A plain datagram socket watched by the event loop, and the C library's asynchronous
// name lookup, whose end is announced on an eventfd the event loop watches too: nothing
// polls, and a synchronization every few hours needs no networking library loaded for as
// long as the clock runs.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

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

    // Starts resolving Addr (an IPv4 or IPv6 address, or a host name with A or AAAA
    // records) and returns at once. Once resolved, opens a datagram socket bound to any
    // local address and LocalPort (0: a free one) that reaches the families resolved (an
    // IPv6 socket that also speaks IPv4 where both are wanted), turns on the
    // data-available notification and runs OnConnected; when it cannot, runs OnError with
    // the reason. Sends nothing. The lookup has no time limit of its own: whoever waits
    // for it bounds the wait and abandons it with Close.
    void Connect();

    // One datagram to each peer address at Port; only after OnConnected. Fails only when
    // it could be sent to none of them.
    void Send(const void* data, int length);

    // An IPv4 or IPv6 address, as the socket layer gives it.
    struct Address {
        int family = 0;                       // AF_INET or AF_INET6; 0: none
        std::array<std::uint8_t, 16> bytes{}; // network byte order; IPv4 in the first four
        std::uint32_t scope = 0;              // the interface of an IPv6 link-local address
        bool operator==(const Address&) const = default;
        static Address IPv4(quint32 hostOrder);
        static Address IPv6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope = 0);
        QString toString() const;
    };

    // Where Send goes: the first resolved address of each family, the resolver's
    // preferred one first, all at one port.
    const std::vector<Address>& PeerAddresses() const { return peers_; }
    quint16 PeerPort() const { return peerPort_; }
    bool IsPeer(const Address& address) const;

    struct Sender {
        Address address;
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
    void LookupEnded();
    void Resolved(const std::vector<Address>& candidates, const QString& error);
    void CloseSocket();
    void DeliverDataAvailable();

    int fd_ = -1;
    int socketFamily_ = 0; // AF_INET, or AF_INET6 (speaking IPv4 too where a peer is IPv4)
    QSocketNotifier* notifier_ = nullptr;
    State state_ = State::Closed;
    std::shared_ptr<Lookup> lookup_;           // the name lookup in progress
    QSocketNotifier* lookupNotifier_ = nullptr; // hears of its end
    std::uint64_t generation_ = 0; // an outcome queued before Close belongs to an older connect
    QString proto_ = QStringLiteral("tcp");
    quint16 port_ = 0;
    quint16 localPort_ = 0;
    QString addr_;
    std::vector<Address> peers_;
    quint16 peerPort_ = 0;
};
