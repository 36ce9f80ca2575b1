#include "platform/X11Connection.h"

#include <QGuiApplication>

namespace platform {

xcb_connection_t* x11Connection()
{
    // The interface is there on other platforms too; only X11 gives a connection.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace platform
