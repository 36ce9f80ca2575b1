#include "platform/WSocket.h"

#include "platform/Errors.h"
#include "platform/ServiceSlot.h"

#include <QHostInfo>
#include <QUdpSocket>
#include <vector>

namespace platform {

namespace {

class NtpPort final : public TimeServerPort {
public:
    quint16 number() override { return 123; }
};

ServiceSlot<TimeServerPort, NtpPort> portSlot;

} // namespace

TimeServerPort& timeServerPort() { return portSlot.get(); }

void setTimeServerPort(std::unique_ptr<TimeServerPort> replacement) { portSlot.set(std::move(replacement)); }

} // namespace platform

namespace {

[[noreturn]] void fail(const QString& text) { throw platform::SocketError(text.toStdString()); }

quint16 portNumber(const QString& text, const char* what)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    if (!ok || value > 65535)
        fail(QStringLiteral("Invalid %1 \"%2\"").arg(QLatin1String(what), text));
    return quint16(value);
}

bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; }

QString stripped(const QString& s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && isBlankOrControl(s[from]))
        ++from;
    while (to > from && isBlankOrControl(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

QHostAddress resolve(const QString& name)
{
    if (name.isEmpty())
        fail(QStringLiteral("No host address given"));
    const QHostAddress literal(name);
    if (literal.protocol() == QAbstractSocket::IPv4Protocol)
        return literal;
    const QHostInfo info = QHostInfo::fromName(name); // blocks until the resolver answers
    if (info.error() != QHostInfo::NoError)
        fail(QStringLiteral("Cannot resolve host \"%1\": %2").arg(name, info.errorString()));
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    fail(QStringLiteral("Host \"%1\" has no IPv4 address").arg(name));
}

} // namespace

WSocket::WSocket(QObject* parent) : QObject(parent), socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, &WSocket::DeliverDataAvailable);
}

WSocket::~WSocket() = default;

void WSocket::Close()
{
    socket_->close();
    open_ = false;
}

void WSocket::RequireClosed(const char* what) const
{
    if (open_)
        fail(QStringLiteral("Cannot change %1 while the socket is open").arg(QLatin1String(what)));
}

void WSocket::SetProto(const QString& proto)
{
    RequireClosed("the protocol");
    proto_ = proto;
}

void WSocket::SetPort(const QString& port)
{
    RequireClosed("the port");
    port_ = portNumber(port, "port");
}

void WSocket::SetLocalPort(const QString& port)
{
    RequireClosed("the local port");
    localPort_ = portNumber(port, "local port");
}

void WSocket::SetAddr(const QString& addr)
{
    RequireClosed("the address");
    addr_ = stripped(addr);
}

void WSocket::Connect()
{
    if (open_)
        fail(QStringLiteral("The socket is already open"));
    if (proto_.compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("Protocol \"%1\" is not supported").arg(proto_));
    const QHostAddress peer = resolve(addr_);
    if (!socket_->bind(QHostAddress::AnyIPv4, localPort_))
        fail(QStringLiteral("Cannot open a UDP socket: %1").arg(socket_->errorString()));
    peer_ = peer;
    peerPort_ = port_;
    open_ = true;
}

void WSocket::Send(const void* data, int length)
{
    if (!open_)
        fail(QStringLiteral("The socket is not open"));
    const qint64 sent = socket_->writeDatagram(static_cast<const char*>(data), length, peer_, peerPort_);
    if (sent != length)
        fail(QStringLiteral("Cannot send to %1: %2").arg(addr_, socket_->errorString()));
}

int WSocket::ReceiveFrom(void* buffer, int size, Sender& from)
{
    if (!open_ || !socket_->hasPendingDatagrams())
        return -1;
    const qint64 waiting = socket_->pendingDatagramSize();
    if (waiting < 0)
        return -1;
    if (waiting > size) {
        // readDatagram would cut it to the buffer without a word; take it off the queue
        // whole and report the read as failed.
        std::vector<char> discard(size_t(waiting) + 1);
        socket_->readDatagram(discard.data(), qint64(discard.size()));
        return -1;
    }
    QHostAddress address;
    quint16 port = 0;
    const qint64 n = socket_->readDatagram(static_cast<char*>(buffer), size, &address, &port);
    if (n < 0)
        return -1;
    from.address = address;
    from.port = port;
    return int(n);
}

void WSocket::DeliverDataAvailable()
{
    if (!open_ || !socket_->hasPendingDatagrams() || !OnDataAvailable)
        return;
    OnDataAvailable();
    // Datagrams that came together are announced one by one, each on its own pass of the
    // event loop, as a separate notification would.
    if (open_ && socket_->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &WSocket::DeliverDataAvailable, Qt::QueuedConnection);
}
