#pragma once
// A time server on loopback that answers as the test scripts it. It listens on
// 127.0.0.1 (or the address given, ::1 for IPv6) at a free port and points the socket
// layer's time-server port there, keeps
// every request it receives, and hands each one to the test's script, which sends what
// it likes (a proper reply, nothing, or any datagram from any address or port).

#include "platform/WSocket.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class ScriptedTimeServer {
public:
    struct Request {
        QByteArray bytes;
        QHostAddress from;
        quint16 port = 0;
        std::uint64_t originate() const { return qFromBigEndian<std::uint64_t>(bytes.constData() + 40); }
    };
    // Gets each request with its number, counting from 1.
    using Script = std::function<void(ScriptedTimeServer&, const Request&, int number)>;

    // `address` is where this server listens; `port` 0 picks a free one and points the
    // socket layer at it.
    explicit ScriptedTimeServer(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")),
                                quint16 port = 0)
        : socket_(std::make_unique<QUdpSocket>())
    {
        if (!socket_->bind(address, port))
            throw std::runtime_error("cannot bind the scripted time server: " + socket_->errorString().toStdString());
        if (port == 0)
            platform::setTimeServerPort(std::make_unique<Port>(socket_->localPort()));
        QObject::connect(socket_.get(), &QUdpSocket::readyRead, [this] { receive(); });
    }
    ~ScriptedTimeServer() { platform::setTimeServerPort(nullptr); }
    ScriptedTimeServer(const ScriptedTimeServer&) = delete;
    ScriptedTimeServer& operator=(const ScriptedTimeServer&) = delete;

    quint16 port() const { return socket_->localPort(); }
    QHostAddress address() const { return socket_->localAddress(); }
    void setScript(Script script) { script_ = std::move(script); }
    const std::vector<Request>& requests() const { return requests_; }

    // A well-formed answer to `request` with the given transmit timestamp.
    static QByteArray ReplyTo(const Request& request, std::uint64_t transmit)
    {
        QByteArray reply(48, '\0');
        reply[0] = char(0x1C); // leap 0, version 3, mode 4 (server)
        reply[1] = 2;          // stratum
        std::memcpy(reply.data() + 24, request.bytes.constData() + 40, 8); // originate
        qToBigEndian(transmit, reply.data() + 32);                        // receive
        qToBigEndian(transmit, reply.data() + 40);
        return reply;
    }

    // Sends from this server's own address and port.
    void send(const QByteArray& datagram, const Request& to) { socket_->writeDatagram(datagram, to.from, to.port); }

    // Sends from another socket bound to `address`, at `port` (0: a free one).
    void sendFrom(const QHostAddress& address, quint16 port, const QByteArray& datagram, const Request& to)
    {
        QUdpSocket other;
        if (!other.bind(address, port))
            throw std::runtime_error("cannot bind a stranger's socket: " + other.errorString().toStdString());
        other.writeDatagram(datagram, to.from, to.port);
    }

private:
    class Port final : public platform::TimeServerPort {
    public:
        explicit Port(quint16 number) : number_(number) {}
        quint16 number() override { return number_; }

    private:
        quint16 number_;
    };

    void receive()
    {
        while (socket_->hasPendingDatagrams()) {
            Request r;
            r.bytes.resize(int(std::max<qint64>(socket_->pendingDatagramSize(), 0)));
            socket_->readDatagram(r.bytes.data(), r.bytes.size(), &r.from, &r.port);
            requests_.push_back(r);
            if (script_)
                script_(*this, requests_.back(), int(requests_.size()));
        }
    }

    std::unique_ptr<QUdpSocket> socket_;
    Script script_;
    std::vector<Request> requests_;
};
