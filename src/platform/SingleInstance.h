#pragma once
// One clock per user and display. The first clock started on a display takes a lock in
// the user's runtime folder and listens on a local socket beside it; a later start on
// the same display finds the lock taken, asks the running clock through that socket to
// come back, and ends. The lock is flock(2) on an open file, which the system drops
// when its process ends, however it ends: a killed clock never blocks the next start,
// and the socket a killed clock leaves behind is replaced by the next clock's. Neither
// needs a session bus. The socket is a plain Unix stream socket watched by the event
// loop, so that no networking library is loaded for it at start.
//
// An ending clock takes its socket away first and then drops its lock (the other way
// round it could take away the socket of the clock that follows it). A later start that
// meets it in that moment, or whose request it leaves unanswered as it ends, finds the
// lock free when it tries again and becomes the clock itself.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Claimed,   // this process is the clock of its display and listens for requests
        Taken,     // another clock runs on this display
        Unavailable // the runtime folder cannot hold the lock: run without one
    };

    // folder: the user's runtime folder; display: a key naming the display (displayKey()).
    SingleInstance(const QString& folder, const QString& display, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Request {
        Answered,  // the running clock came back
        Claimed,   // the running clock ended meanwhile: this process claimed the display
        Unanswered // the running clock held the lock but did not answer in time (error())
    };

    Claim claim();
    // For a process whose claim found the lock taken: asks the running clock to come
    // back and waits up to timeoutMs for its answer. A clock that ends meanwhile, before
    // or after the request reached it, leaves the display to this process.
    // activationToken: what this start's launcher gave it for bringing its window to the
    // front (isActivationToken()); the running clock uses it in this start's place.
    Request askToComeBack(int timeoutMs, const QByteArray& activationToken = {});
    // The running clock's end: takes the socket away, then drops the lock, so that a
    // start from now on becomes the clock. Also done by the destructor.
    void release();

    // How long a connected later start may take to send its request before it is
    // dropped (a start sends it at once; anything slower is not ours).
    void setRequestTimeout(int ms) { requestTimeoutMs_ = ms; }

    QString lockPath() const { return base_ + QStringLiteral(".lock"); }
    QString socketPath() const { return base_ + QStringLiteral(".socket"); }
    QString error() const { return error_; }

signals:
    // A later start asked this clock to come back, handing on its launcher's activation
    // token (empty without one).
    void comeBackRequested(const QByteArray& activationToken);

private:
    struct Client;
    // The reasons a request can fail, and whether trying again may help.
    enum class Attempt { Answered, Gone, Silent, Refused };
    Claim lock();
    Attempt ask(const QByteArray& request, int timeoutMs);
    bool listen();
    void accept();
    void read(Client* client);
    void drop(Client* client);

    QString base_;
    QString error_;
    int requestTimeoutMs_ = 5000;
    int lockFd_ = -1;
    int serverFd_ = -1;
    QSocketNotifier* serverNotifier_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
};

// The key of the display this process shows its windows on: the X display without its
// screen number (":0", ":0.0" and "unix:0" are one display), the Wayland display, or the
// platform's name; made safe for a file name.
QString displayKey(const QString& platformName, const QString& x11Display, const QString& waylandDisplay);
// The key of this process's display (QGuiApplication must exist): the X display is the one
// Qt opened, DISPLAY (which the command line's -display sets).
QString currentDisplayKey();
// Whether `token` can be an activation token a launcher hands a program (an X11 startup
// id, a Wayland activation token): 1 to 255 printable ASCII characters without blanks.
bool isActivationToken(const QByteArray& token);
// The activation token this process was started with: XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID; empty when neither holds one. Read before the application object
// exists, which takes DESKTOP_STARTUP_ID out of the environment.
QByteArray startActivationToken();
// The user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private fallback when unset).
QString userRuntimeFolder();

} // namespace platform
