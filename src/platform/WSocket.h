#pragma once
// WSocket: the clock window's UDP client socket. What the time-server query needs of a
// socket and no more: close; settings that are changed only while closed; a connect that
// resolves the address at once (the lookup blocks) and binds a free local port; sending
// one datagram to the resolved address; reading one whole datagram with its sender; and
// a data-available notification delivered through the event loop, so it runs only while
// events are dispatched.
//
// Errors of connect and send raise platform::SocketError with a readable text.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QUdpSocket;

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

    // Harmless on a closed socket.
    void Close();

    // Accepted only while the socket is closed; SocketError otherwise.
    void SetProto(const QString& proto); // "udp" is the protocol this layer speaks
    void SetPort(const QString& port);
    void SetLocalPort(const QString& port);
    // Stored without the blanks and control characters around it; what is left may be
    // empty, and Connect then fails.
    void SetAddr(const QString& addr);

    // Resolves the address (dotted IPv4 address or host name, IPv4 only), opens a datagram
    // socket bound to any local address and LocalPort (0: a free one), and turns on the
    // data-available notification. Sends nothing.
    void Connect();

    // One datagram to the resolved address and Port.
    void Send(const void* data, int length);

    // The resolved address and port that Send goes to.
    QHostAddress PeerAddress() const { return peer_; }
    quint16 PeerPort() const { return peerPort_; }

    struct Sender {
        QHostAddress address;
        quint16 port = 0;
    };
    // Reads the waiting datagram into `buffer` and returns its length. A datagram longer
    // than `size` is dropped whole and the read fails; a failed read returns -1.
    int ReceiveFrom(void* buffer, int size, Sender& from);

    // Run on the event loop whenever a datagram is waiting. The handler is expected to
    // read one; while more wait, it is run again.
    std::function<void()> OnDataAvailable;

private:
    void RequireClosed(const char* what) const;
    void DeliverDataAvailable();

    QUdpSocket* socket_;
    bool open_ = false;
    QString proto_ = QStringLiteral("tcp");
    quint16 port_ = 0;
    quint16 localPort_ = 0;
    QString addr_;
    QHostAddress peer_;
    quint16 peerPort_ = 0;
};
