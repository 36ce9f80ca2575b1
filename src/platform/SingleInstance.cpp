#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// "come back", or "come back <token>" with the later start's activation token.
const QByteArray ComeBack = QByteArrayLiteral("come back");
const QByteArray Answered = QByteArrayLiteral("ok\n");
constexpr qint64 LongestToken = 255;
constexpr qint64 LongestRequest = 300; // a longer line is not ours: the connection is dropped
constexpr int ConnectRetryMs = 50;      // the running clock may hold the lock but not listen yet

QString safeForFileName(QString text)
{
    for (QChar& c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    return text;
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& display, QObject* parent)
    : QObject(parent), base_(folder.isEmpty() ? QString() : folder + QStringLiteral("/brinlow-") + display)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
    if (lockFd_ >= 0)
        ::close(lockFd_); // drops the lock; the file stays for the next clock
}

SingleInstance::Claim SingleInstance::claim()
{
    if (base_.isEmpty()) {
        error_ = QStringLiteral("no runtime folder");
        return Claim::Unavailable;
    }
    // Close-on-exec: a program the clock starts (a browser, the settings) must not
    // inherit the lock and keep it after the clock has ended.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return Claim::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return Claim::Taken;
        error_ = QString::fromLocal8Bit(std::strerror(cause));
        return Claim::Unavailable;
    }
    lockFd_ = fd;

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath()); // left by a clock that was killed; the lock is ours
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
    if (!server_->listen(socketPath()))
        error_ = server_->errorString(); // still the clock of this display, only unreachable
    return Claim::Claimed;
}

void SingleInstance::answer()
{
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > LongestRequest)
                    client->abort();
                return;
            }
            const QByteArray request = client->readLine(LongestRequest + 1);
            std::optional<QByteArray> token;
            if (request == ComeBack + '\n')
                token = QByteArray();
            else if (request.startsWith(ComeBack + ' ') && request.endsWith('\n') &&
                     isActivationToken(request.mid(ComeBack.size() + 1).chopped(1)))
                token = request.mid(ComeBack.size() + 1).chopped(1);
            if (token) {
                emit comeBackRequested(*token);
                client->write(Answered);
                client->flush();
            }
            client->disconnectFromServer();
        });
    }
}

bool SingleInstance::askToComeBack(int timeoutMs, const QByteArray& activationToken)
{
    QElapsedTimer waited;
    waited.start();
    auto remaining = [&] { return int(std::max<qint64>(0, timeoutMs - waited.elapsed())); };

    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(remaining()))
            break;
        if (remaining() == 0) {
            error_ = socket.errorString();
            return false;
        }
        QThread::msleep(std::min(ConnectRetryMs, remaining()));
    }
    socket.write(isActivationToken(activationToken) ? ComeBack + ' ' + activationToken + '\n' : ComeBack + '\n');
    if (!socket.waitForBytesWritten(remaining())) {
        error_ = socket.errorString();
        return false;
    }
    while (!socket.canReadLine()) {
        if (remaining() == 0 || !socket.waitForReadyRead(remaining())) {
            error_ = QStringLiteral("the running clock did not answer");
            return false;
        }
    }
    return socket.readLine(LongestRequest) == Answered;
}

QString displayKey(const QString& platformName, const QString& x11Display, const QString& waylandDisplay)
{
    if (platformName == QLatin1String("xcb")) {
        // [host]:display[.screen]; "unix" is the local host by another name.
        const qsizetype colon = x11Display.lastIndexOf(u':');
        QString host = colon < 0 ? QString() : x11Display.left(colon);
        QString number = colon < 0 ? x11Display : x11Display.mid(colon + 1);
        number = number.left(number.indexOf(u'.'));
        if (host == QLatin1String("unix"))
            host.clear();
        return safeForFileName(QStringLiteral("x11-") + (host.isEmpty() ? QString() : host + u'-') + number);
    }
    if (platformName == QLatin1String("wayland"))
        return safeForFileName(QStringLiteral("wl-") +
                               (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay));
    return safeForFileName(platformName);
}

QString currentDisplayKey()
{
    return displayKey(QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
                      qEnvironmentVariable("WAYLAND_DISPLAY"));
}

bool isActivationToken(const QByteArray& token)
{
    return !token.isEmpty() && token.size() <= LongestToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

QByteArray startActivationToken()
{
    for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(variable);
        if (isActivationToken(token))
            return token;
    }
    return {};
}

QString userRuntimeFolder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

} // namespace platform
