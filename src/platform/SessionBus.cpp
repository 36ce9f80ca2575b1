#include "platform/SessionBus.h"

#include <QByteArray>
#include <QtGlobal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void useOnlyARunningSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // Where the D-Bus library looks for the user's bus before it would start one.
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = "/run/user/" + QByteArray::number(uint(::getuid()));
    const QByteArray socket = runtime + "/bus";
    struct stat info;
    if (::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        return; // the library finds it itself
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
}

} // namespace platform
