#include "platform/WSocket.h"

#include "platform/Errors.h"
#include "platform/ServiceSlot.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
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

// How often a name lookup in progress is looked at: a lookup comes once per
// synchronization and takes from a millisecond to a few seconds.
constexpr int LookupPollMs = 10;

[[noreturn]] void fail(const QString& text) { throw platform::SocketError(text.toStdString()); }

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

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

sockaddr_in socketAddress(WSocket::Address address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

} // namespace

// One request to the C library's asynchronous lookup. The library writes into it until
// the lookup ends, even after a cancel it could not carry out, so an abandoned lookup is
// kept until then.
struct WSocket::Lookup {
    QByteArray name;
    addrinfo hints{};
    gaicb request{};

    bool ended() { return ::gai_error(&request) != EAI_INPROGRESS; }
    ~Lookup()
    {
        if (request.ar_result)
            ::freeaddrinfo(request.ar_result);
    }
};

namespace {

// Lookups abandoned while the library still worked on them. Never destroyed: one may
// still be in progress as the program ends.
std::vector<std::unique_ptr<WSocket::Lookup>>& abandonedLookups()
{
    static auto* const lookups = new std::vector<std::unique_ptr<WSocket::Lookup>>;
    return *lookups;
}

void freeEndedLookups() { std::erase_if(abandonedLookups(), [](const auto& lookup) { return lookup->ended(); }); }

} // namespace

WSocket::WSocket(QObject* parent) : QObject(parent), lookupPoll_(new QTimer(this))
{
    lookupPoll_->setInterval(LookupPollMs);
    connect(lookupPoll_, &QTimer::timeout, this, &WSocket::LookupProgress);
}

WSocket::~WSocket()
{
    AbandonLookup();
    CloseSocket();
}

void WSocket::Close()
{
    AbandonLookup();
    ++generation_;
    CloseSocket();
    state_ = State::Closed;
}

void WSocket::CloseSocket()
{
    if (fd_ < 0)
        return;
    // Close may be called from the notifier's own signal: it goes once control is back
    // in the event loop, and hears nothing more before.
    notifier_->setEnabled(false);
    notifier_->disconnect(this);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void WSocket::AbandonLookup()
{
    lookupPoll_->stop();
    std::unique_ptr<Lookup> lookup(std::exchange(lookup_, nullptr));
    if (lookup && ::gai_cancel(&lookup->request) == EAI_NOTCANCELED)
        abandonedLookups().push_back(std::move(lookup));
    freeEndedLookups();
}

void WSocket::RequireClosed(const char* what) const
{
    if (state_ != State::Closed)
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
    if (state_ != State::Closed)
        fail(QStringLiteral("The socket is already open"));
    state_ = State::Resolving;
    const std::uint64_t generation = ++generation_;
    // Every outcome comes through the event loop, so the caller has finished its own
    // work before it hears of it.
    const auto later = [this, generation](Address address, QString error) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, address, error] {
                if (generation == generation_)
                    Resolved(address, error);
            },
            Qt::QueuedConnection);
    };
    if (proto_.compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0) {
        later({}, QStringLiteral("Protocol \"%1\" is not supported").arg(proto_));
        return;
    }
    if (addr_.isEmpty()) {
        later({}, QStringLiteral("No host address given"));
        return;
    }
    // A name in another script is looked up in its ASCII form.
    const QByteArray name = QUrl::toAce(addr_);
    if (name.isEmpty() || name.contains('\0')) {
        later({}, QStringLiteral("Cannot resolve host \"%1\": not a host name").arg(addr_));
        return;
    }
    if (in_addr literal; ::inet_pton(AF_INET, name.constData(), &literal) == 1) {
        later(ntohl(literal.s_addr), {});
        return;
    }
    freeEndedLookups();
    auto lookup = std::make_unique<Lookup>();
    lookup->name = name;
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_DGRAM;
    lookup->request.ar_name = lookup->name.constData();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (const int refused = ::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); refused != 0) {
        later({}, QStringLiteral("Cannot resolve host \"%1\": %2").arg(addr_, QString::fromLocal8Bit(::gai_strerror(refused))));
        return;
    }
    lookup_ = lookup.release();
    lookupPoll_->start();
}

void WSocket::LookupProgress()
{
    if (!lookup_ || !lookup_->ended())
        return;
    lookupPoll_->stop();
    const std::unique_ptr<Lookup> lookup(std::exchange(lookup_, nullptr));
    if (const int status = ::gai_error(&lookup->request); status != 0) {
        Resolved({}, QStringLiteral("Cannot resolve host \"%1\": %2")
                         .arg(addr_, QString::fromLocal8Bit(::gai_strerror(status))));
        return;
    }
    for (const addrinfo* a = lookup->request.ar_result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            Resolved(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr), {});
            return;
        }
    }
    Resolved({}, QStringLiteral("Host \"%1\" has no IPv4 address").arg(addr_));
}

void WSocket::Resolved(Address address, const QString& error)
{
    QString reason = error;
    if (reason.isEmpty()) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in local = socketAddress(INADDR_ANY, localPort_);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            reason = QStringLiteral("Cannot open a UDP socket: %1").arg(systemError(errno));
            if (fd >= 0)
                ::close(fd);
        } else {
            fd_ = fd;
            notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &WSocket::DeliverDataAvailable);
        }
    }
    if (!reason.isEmpty()) {
        state_ = State::Closed;
        if (OnError)
            OnError(reason);
        return;
    }
    peer_ = address;
    peerPort_ = port_;
    state_ = State::Open;
    if (OnConnected)
        OnConnected();
}

void WSocket::Send(const void* data, int length)
{
    if (state_ != State::Open)
        fail(QStringLiteral("The socket is not open"));
    const sockaddr_in to = socketAddress(peer_, peerPort_);
    if (::sendto(fd_, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) != length)
        fail(QStringLiteral("Cannot send to %1: %2").arg(addr_, systemError(errno)));
}

int WSocket::ReceiveFrom(void* buffer, int size, Sender& from)
{
    if (state_ != State::Open)
        return -1;
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    // With MSG_TRUNC the datagram's whole length comes back: one longer than the buffer
    // has been cut to it, and is dropped whole.
    const ssize_t n = ::recvfrom(fd_, buffer, size_t(size), MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n < 0 || n > size || sender.sin_family != AF_INET)
        return -1;
    from.address = ntohl(sender.sin_addr.s_addr);
    from.port = ntohs(sender.sin_port);
    return int(n);
}

void WSocket::DeliverDataAvailable()
{
    // Each waiting datagram is announced on a pass of the event loop of its own: the
    // notifier comes again while one is left.
    if (state_ != State::Open)
        return;
    if (OnDataAvailable) {
        OnDataAvailable();
    } else {
        char discard;
        (void)::recv(fd_, &discard, sizeof discard, MSG_DONTWAIT); // nobody reads: drop it
    }
}
