"""A StatusNotifierItem host's watcher on the session bus, as KDE Plasma, Xfce's panel
and GNOME's AppIndicator extension provide it: a host is registered, items register
themselves; dbusmock logs every call, so the registered item's bus name can be read
from the log."""

import dbus

BUS_NAME = "org.kde.StatusNotifierWatcher"
MAIN_OBJ = "/StatusNotifierWatcher"
MAIN_IFACE = "org.kde.StatusNotifierWatcher"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
        "IsStatusNotifierHostRegistered": dbus.Boolean(True),
        "ProtocolVersion": dbus.Int32(0),
    })
    mock.AddMethods(MAIN_IFACE, [
        ("RegisterStatusNotifierItem", "s", "",
         "items = self.Get('%s', 'RegisteredStatusNotifierItems')\n"
         "items.append(args[0])\n"
         "self.Set('%s', 'RegisteredStatusNotifierItems', items)\n"
         "self.EmitSignal('%s', 'StatusNotifierItemRegistered', 's', [args[0]])"
         % (MAIN_IFACE, MAIN_IFACE, MAIN_IFACE)),
        ("RegisterStatusNotifierHost", "s", "", ""),
    ])
