#include "platform/SingleInstance.h"
#include "platform/SystemError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// "come back", or "come back <token>" with the later start's activation token.
const QByteArray ComeBack = QByteArrayLiteral("come back");
const QByteArray Answered = QByteArrayLiteral("ok\n");
constexpr qint64 LongestToken = 255;
constexpr qint64 LongestRequest = 300; // a longer line is not ours: the connection is dropped
constexpr int RetryMs = 50; // the running clock may hold the lock but not listen yet, or be ending

QString safeForFileName(QString text)
{
    for (QChar& c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    return text;
}

// The socket's address; false when the path does not fit in one.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Waits until `fd` is ready for `events`; false when the time ran out first.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd watched{fd, events, 0};
    int ready;
    while ((ready = ::poll(&watched, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

} // namespace

// A later start connected and not yet answered.
struct SingleInstance::Client {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* patience = nullptr; // drops a client that keeps the connection and sends nothing
    QByteArray received;
};

SingleInstance::SingleInstance(const QString& folder, const QString& display, QObject* parent)
    : QObject(parent), base_(folder.isEmpty() ? QString() : folder + QStringLiteral("/brinlow-") + display)
{
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release()
{
    for (const auto& client : clients_) {
        delete client->notifier;
        delete client->patience;
        ::close(client->fd); // a start still waiting tries again, and finds the lock free
    }
    clients_.clear();
    if (serverFd_ >= 0) {
        delete serverNotifier_;
        serverNotifier_ = nullptr;
        ::close(serverFd_);
        serverFd_ = -1;
        // While the lock is still ours: once it is dropped, the socket at this path may
        // be the next clock's.
        QFile::remove(socketPath());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_); // drops the lock; the file stays for the next clock
        lockFd_ = -1;
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    const Claim claimed = lock();
    if (claimed == Claim::Claimed)
        listen(); // without it, still the clock of this display, only unreachable
    return claimed;
}

SingleInstance::Claim SingleInstance::lock()
{
    if (base_.isEmpty()) {
        error_ = QStringLiteral("no runtime folder");
        return Claim::Unavailable;
    }
    // Close-on-exec: a program the clock starts (a browser, the settings) must not
    // inherit the lock and keep it after the clock has ended.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = systemError(errno);
        return Claim::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return Claim::Taken;
        error_ = systemError(cause);
        return Claim::Unavailable;
    }
    lockFd_ = fd;
    return Claim::Claimed;
}

bool SingleInstance::listen()
{
    sockaddr_un address;
    if (!socketAddress(socketPath(), address)) {
        error_ = QStringLiteral("the socket's path is too long");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = systemError(errno);
        return false;
    }
    ::unlink(address.sun_path); // left by a clock that was killed; the lock is ours
    // Only this user may connect: the socket file is made without access for anyone else.
    const mode_t mask = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        error_ = systemError(errno);
        ::close(fd);
        return false;
    }
    serverFd_ = fd;
    serverNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(serverNotifier_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    for (;;) {
        const int fd = ::accept4(serverFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // none left waiting
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client->notifier, &QSocketNotifier::activated, this, [this, c = client.get()] { read(c); });
        client->patience = new QTimer(this);
        client->patience->setSingleShot(true);
        connect(client->patience, &QTimer::timeout, this, [this, c = client.get()] { drop(c); });
        client->patience->start(requestTimeoutMs_);
        clients_.push_back(std::move(client));
    }
}

void SingleInstance::read(Client* client)
{
    char buffer[LongestRequest + 1];
    const ssize_t n = ::read(client->fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) { // the later start gave up
        drop(client);
        return;
    }
    client->received.append(buffer, n);
    const qsizetype end = client->received.indexOf('\n');
    if (end < 0) {
        if (client->received.size() > LongestRequest)
            drop(client); // not ours
        return;
    }
    const QByteArray request = client->received.left(end + 1);
    std::optional<QByteArray> token; // none: not ours
    if (request == ComeBack + '\n')
        token = QByteArray();
    else if (request.size() <= LongestRequest && request.startsWith(ComeBack + ' ') &&
             isActivationToken(request.mid(ComeBack.size() + 1).chopped(1)))
        token = request.mid(ComeBack.size() + 1).chopped(1);
    if (token) {
        emit comeBackRequested(*token);
        // A fresh local connection takes three bytes at once; what was sent is delivered
        // even though the connection is closed right after.
        (void)::send(client->fd, Answered.constData(), size_t(Answered.size()), MSG_NOSIGNAL);
    }
    drop(client);
}

void SingleInstance::drop(Client* client)
{
    // Called from the client's own notifier or timer: they go once control is back in the
    // event loop, and hear nothing more before.
    client->notifier->disconnect();
    client->notifier->setEnabled(false);
    client->notifier->deleteLater();
    client->patience->disconnect();
    client->patience->stop();
    client->patience->deleteLater();
    ::close(client->fd);
    std::erase_if(clients_, [client](const auto& c) { return c.get() == client; });
}

SingleInstance::Request SingleInstance::askToComeBack(int timeoutMs, const QByteArray& activationToken)
{
    QElapsedTimer waited;
    waited.start();
    auto remaining = [&] { return int(std::max<qint64>(0, timeoutMs - waited.elapsed())); };
    const QByteArray request =
        isActivationToken(activationToken) ? ComeBack + ' ' + activationToken + '\n' : ComeBack + '\n';
    for (;;) {
        // The clock that held the lock may have ended since it was last tried.
        switch (lock()) {
        case Claim::Claimed:
            listen();
            return Request::Claimed;
        case Claim::Unavailable:
            return Request::Unanswered;
        case Claim::Taken:
            break;
        }
        switch (ask(request, remaining())) {
        case Attempt::Answered:
            return Request::Answered;
        case Attempt::Silent:
        case Attempt::Refused:
            return Request::Unanswered;
        case Attempt::Gone: // not listening yet, or ending: the lock tells which
            break;
        }
        if (remaining() == 0)
            return Request::Unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(RetryMs, remaining())));
    }
}

SingleInstance::Attempt SingleInstance::ask(const QByteArray& request, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    auto remaining = [&] { return int(std::max<qint64>(0, timeoutMs - waited.elapsed())); };

    sockaddr_un address;
    if (!socketAddress(socketPath(), address)) {
        error_ = QStringLiteral("the socket's path is too long");
        return Attempt::Refused;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = systemError(errno);
        return Attempt::Refused;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int cause = errno;
        error_ = systemError(cause);
        // No socket, nobody listening on it, or its queue full: a clock starting, busy or
        // ending. Anything else will not change by trying again.
        return cause == ENOENT || cause == ECONNREFUSED || cause == EAGAIN ? Attempt::Gone : Attempt::Refused;
    }

    QByteArray unsent = request;
    while (!unsent.isEmpty()) {
        const ssize_t n = ::send(fd, unsent.constData(), size_t(unsent.size()), MSG_NOSIGNAL);
        if (n > 0) {
            unsent.remove(0, n);
        } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            error_ = systemError(errno);
            return Attempt::Gone;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error_ = systemError(errno);
            return Attempt::Refused;
        } else if (!waitFor(fd, POLLOUT, remaining())) {
            error_ = QStringLiteral("the running clock did not take the request");
            return Attempt::Silent;
        }
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= LongestRequest) {
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            answer.append(buffer, n);
        } else if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            error_ = QStringLiteral("the running clock ended without answering");
            return Attempt::Gone;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error_ = systemError(errno);
            return Attempt::Refused;
        } else if (!waitFor(fd, POLLIN, remaining())) {
            error_ = QStringLiteral("the running clock did not answer");
            return Attempt::Silent;
        }
    }
    if (answer.left(answer.indexOf('\n') + 1) != Answered) {
        error_ = QStringLiteral("the answer was not a clock's");
        return Attempt::Refused;
    }
    return Attempt::Answered;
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
