#include "platform/WSocket.h"

#include "platform/Errors.h"
#include "platform/ServiceSlot.h"
#include "platform/SystemError.h"

#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/eventfd.h>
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

using platform::systemError;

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

// A socket address of either family, as the system calls take it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SocketAddress socketAddress(const WSocket::Address& address, quint16 port)
{
    SocketAddress a;
    if (address.family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
        in6->sin6_scope_id = address.scope;
        a.length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, address.bytes.data(), 4);
        a.length = sizeof(sockaddr_in);
    }
    return a;
}

// The address and port of an IPv4 or IPv6 socket address; nullopt for any other.
std::optional<std::pair<WSocket::Address, quint16>> addressOf(const sockaddr* a, socklen_t length)
{
    if (a->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a);
        return std::pair{WSocket::Address::IPv4(ntohl(in->sin_addr.s_addr)), ntohs(in->sin_port)};
    }
    if (a->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), &in6->sin6_addr, 16);
        return std::pair{WSocket::Address::IPv6(bytes, in6->sin6_scope_id), ntohs(in6->sin6_port)};
    }
    return std::nullopt;
}

// The IPv4 and IPv6 addresses of a lookup's answer, in the resolver's order, each once.
std::vector<WSocket::Address> addressesOf(const addrinfo* list)
{
    std::vector<WSocket::Address> addresses;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        const auto address = addressOf(a->ai_addr, a->ai_addrlen);
        if (address && std::find(addresses.begin(), addresses.end(), address->first) == addresses.end())
            addresses.push_back(address->first);
    }
    return addresses;
}

// The first address of each family, in the resolver's order of preference.
std::vector<WSocket::Address> firstOfEachFamily(const std::vector<WSocket::Address>& addresses)
{
    std::vector<WSocket::Address> first;
    for (const WSocket::Address& a : addresses)
        if (std::none_of(first.begin(), first.end(), [&](const WSocket::Address& f) { return f.family == a.family; }))
            first.push_back(a);
    return first;
}

// An IPv4 address as an IPv6 socket that speaks both families takes it.
WSocket::Address mappedToIPv6(const WSocket::Address& address)
{
    if (address.family != AF_INET)
        return address;
    std::array<std::uint8_t, 16> bytes{};
    bytes[10] = bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, address.bytes.data(), 4);
    return WSocket::Address::IPv6(bytes);
}

// An IPv4 sender as an IPv6 socket that speaks both families reports it.
WSocket::Address unmapped(const WSocket::Address& address)
{
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (address.family != AF_INET6 || std::memcmp(address.bytes.data(), prefix, sizeof prefix) != 0)
        return address;
    quint32 network;
    std::memcpy(&network, address.bytes.data() + 12, 4);
    return WSocket::Address::IPv4(ntohl(network));
}

// A datagram socket bound to any local address at `port` that can send to every one of
// `peers`: IPv4 alone, or IPv6 speaking IPv4 too. Where the system has no IPv6, the IPv6
// peers are given up and an IPv4 socket serves the rest. -1 with errno when none can be
// opened; `family` is the socket's.
int openSocket(std::vector<WSocket::Address>& peers, quint16 port, int& family)
{
    const bool wantsIPv6 = std::any_of(peers.begin(), peers.end(), [](const auto& a) { return a.family == AF_INET6; });
    const bool wantsIPv4 = std::any_of(peers.begin(), peers.end(), [](const auto& a) { return a.family == AF_INET; });
    if (wantsIPv6) {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int v6only = wantsIPv4 ? 0 : 1;
        WSocket::Address any;
        any.family = AF_INET6;
        const SocketAddress local = socketAddress(any, port);
        if (fd >= 0 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == 0 &&
            ::bind(fd, local.get(), local.length) == 0) {
            family = AF_INET6;
            return fd;
        }
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!wantsIPv4) {
            errno = error;
            return -1;
        }
        std::erase_if(peers, [](const auto& a) { return a.family == AF_INET6; });
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    WSocket::Address any;
    any.family = AF_INET;
    const SocketAddress local = socketAddress(any, port);
    if (fd >= 0 && ::bind(fd, local.get(), local.length) == 0) {
        family = AF_INET;
        return fd;
    }
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return -1;
}

} // namespace

WSocket::Address WSocket::Address::IPv4(quint32 hostOrder)
{
    Address a;
    a.family = AF_INET;
    const quint32 network = htonl(hostOrder);
    std::memcpy(a.bytes.data(), &network, 4);
    return a;
}

WSocket::Address WSocket::Address::IPv6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope)
{
    Address a;
    a.family = AF_INET6;
    a.bytes = bytes;
    a.scope = scope;
    return a;
}

QString WSocket::Address::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (family != AF_INET && family != AF_INET6)
        return {};
    ::inet_ntop(family, bytes.data(), text, sizeof text);
    QString result = QString::fromLatin1(text);
    if (scope != 0)
        result += QLatin1Char('%') + QString::number(scope);
    return result;
}

// One request to the C library's asynchronous lookup. The library writes into it until
// the lookup ends, even after a cancel it could not carry out, and then runs
// lookupEnded on a thread of its own, which holds a reference until it has announced the
// end on `ended`: an abandoned lookup lives until then and goes by itself.
struct WSocket::Lookup {
    QByteArray name;
    addrinfo hints{};
    gaicb request{};
    int ended = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); // readable once the lookup has ended
    std::shared_ptr<Lookup>* notification = nullptr;       // the reference lookupEnded is given

    Lookup() = default;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    ~Lookup()
    {
        if (request.ar_result)
            ::freeaddrinfo(request.ar_result);
        if (ended >= 0)
            ::close(ended);
    }
};

namespace {

// Run by the C library on a thread of its own once the lookup has ended: tells the event
// loop, and lets go of the lookup.
void lookupEnded(sigval value)
{
    auto* reference = static_cast<std::shared_ptr<WSocket::Lookup>*>(value.sival_ptr);
    const std::uint64_t one = 1;
    (void)!::write((*reference)->ended, &one, sizeof one);
    delete reference;
}

} // namespace

WSocket::WSocket(QObject* parent) : QObject(parent) {}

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
    if (lookupNotifier_) {
        // As for the socket's notifier: this may run inside its signal.
        lookupNotifier_->setEnabled(false);
        lookupNotifier_->disconnect(this);
        lookupNotifier_->deleteLater();
        lookupNotifier_ = nullptr;
    }
    const std::shared_ptr<Lookup> lookup = std::exchange(lookup_, nullptr);
    // A lookup the library had not begun is dropped from its queue and never announced,
    // so the reference meant for the announcement goes here. One it is working on cannot
    // be stopped: it ends in its own time, and lookupEnded lets go of it then.
    if (lookup && ::gai_cancel(&lookup->request) == EAI_CANCELED)
        delete std::exchange(lookup->notification, nullptr);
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
    const auto resolveLater = [this, generation](std::vector<Address> addresses, QString error) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, addresses, error] {
                if (generation == generation_)
                    Resolved(addresses, error);
            },
            Qt::QueuedConnection);
    };
    if (proto_.compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0) {
        resolveLater({}, QStringLiteral("Protocol \"%1\" is not supported").arg(proto_));
        return;
    }
    if (addr_.isEmpty()) {
        resolveLater({}, QStringLiteral("No host address given"));
        return;
    }
    // An address written out (IPv4, or IPv6 with or without %interface) needs no lookup.
    const QByteArray literal = addr_.toUtf8();
    if (!literal.contains('\0')) {
        addrinfo numeric{};
        numeric.ai_flags = AI_NUMERICHOST;
        numeric.ai_family = AF_UNSPEC;
        numeric.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(literal.constData(), nullptr, &numeric, &found) == 0) {
            std::vector<Address> addresses = addressesOf(found);
            ::freeaddrinfo(found);
            if (!addresses.empty()) {
                resolveLater(std::move(addresses), {});
                return;
            }
        }
    }
    // A name in another script is looked up in its ASCII form.
    const QByteArray name = QUrl::toAce(addr_);
    if (name.isEmpty() || name.contains('\0')) {
        resolveLater({}, QStringLiteral("Cannot resolve host \"%1\": not a host name").arg(addr_));
        return;
    }
    auto lookup = std::make_shared<Lookup>();
    if (lookup->ended < 0) {
        resolveLater({}, QStringLiteral("Cannot resolve host \"%1\": %2").arg(addr_, systemError(errno)));
        return;
    }
    lookup->name = name;
    lookup->hints.ai_family = AF_UNSPEC; // IPv4 or IPv6, whichever the name has
    lookup->hints.ai_socktype = SOCK_DGRAM;
    lookup->request.ar_name = lookup->name.constData();
    lookup->request.ar_request = &lookup->hints;
    lookup->notification = new std::shared_ptr<Lookup>(lookup);
    sigevent announce{};
    announce.sigev_notify = SIGEV_THREAD;
    announce.sigev_notify_function = lookupEnded;
    announce.sigev_value.sival_ptr = lookup->notification;
    gaicb* requests[] = {&lookup->request};
    if (const int refused = ::getaddrinfo_a(GAI_NOWAIT, requests, 1, &announce); refused != 0) {
        // Refused outright, nothing will be announced. (The library may refuse only the
        // announcement of a lookup it has begun; that lookup is left to it for good.)
        if (::gai_error(&lookup->request) != EAI_INPROGRESS)
            delete std::exchange(lookup->notification, nullptr);
        resolveLater({}, QStringLiteral("Cannot resolve host \"%1\": %2").arg(addr_, QString::fromLocal8Bit(::gai_strerror(refused))));
        return;
    }
    lookupNotifier_ = new QSocketNotifier(lookup->ended, QSocketNotifier::Read, this);
    connect(lookupNotifier_, &QSocketNotifier::activated, this, &WSocket::LookupEnded);
    lookup_ = std::move(lookup);
}

void WSocket::LookupEnded()
{
    if (!lookup_)
        return;
    std::uint64_t count;
    (void)!::read(lookup_->ended, &count, sizeof count);
    const int status = ::gai_error(&lookup_->request);
    if (status == EAI_INPROGRESS)
        return; // not yet, whatever woke us
    const std::shared_ptr<Lookup> lookup = lookup_;
    AbandonLookup(); // it has ended: only the notifier goes
    if (status != 0) {
        Resolved({}, QStringLiteral("Cannot resolve host \"%1\": %2")
                         .arg(addr_, QString::fromLocal8Bit(::gai_strerror(status))));
        return;
    }
    const std::vector<Address> addresses = addressesOf(lookup->request.ar_result);
    if (addresses.empty()) {
        Resolved({}, QStringLiteral("Host \"%1\" has no IPv4 or IPv6 address").arg(addr_));
        return;
    }
    Resolved(addresses, {});
}

void WSocket::Resolved(const std::vector<Address>& candidates, const QString& error)
{
    QString reason = error;
    std::vector<Address> peers;
    if (reason.isEmpty()) {
        peers = firstOfEachFamily(candidates);
        int family = AF_UNSPEC;
        const int fd = openSocket(peers, localPort_, family);
        if (fd < 0) {
            reason = QStringLiteral("Cannot open a UDP socket: %1").arg(systemError(errno));
        } else {
            fd_ = fd;
            socketFamily_ = family;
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
    peers_ = std::move(peers);
    peerPort_ = port_;
    state_ = State::Open;
    if (OnConnected)
        OnConnected();
}

bool WSocket::IsPeer(const Address& address) const
{
    return std::find(peers_.begin(), peers_.end(), address) != peers_.end();
}

void WSocket::Send(const void* data, int length)
{
    if (state_ != State::Open)
        fail(QStringLiteral("The socket is not open"));
    // Where one family has no way out (no IPv6 route, say) the other may still have.
    int error = 0;
    bool sent = false;
    for (const Address& peer : peers_) {
        const SocketAddress to = socketAddress(socketFamily_ == AF_INET6 ? mappedToIPv6(peer) : peer, peerPort_);
        if (::sendto(fd_, data, size_t(length), MSG_NOSIGNAL, to.get(), to.length) == length)
            sent = true;
        else if (!error)
            error = errno;
    }
    if (!sent)
        fail(QStringLiteral("Cannot send to %1: %2").arg(addr_, systemError(error)));
}

int WSocket::ReceiveFrom(void* buffer, int size, Sender& from)
{
    if (state_ != State::Open)
        return -1;
    sockaddr_storage sender{};
    socklen_t senderSize = sizeof sender;
    // With MSG_TRUNC the datagram's whole length comes back: one longer than the buffer
    // has been cut to it, and is dropped whole.
    const ssize_t n = ::recvfrom(fd_, buffer, size_t(size), MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n < 0 || n > size)
        return -1;
    const auto address = addressOf(reinterpret_cast<const sockaddr*>(&sender), senderSize);
    if (!address)
        return -1;
    from.address = unmapped(address->first);
    from.port = address->second;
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
