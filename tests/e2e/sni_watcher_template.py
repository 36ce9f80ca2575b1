"""A StatusNotifierWatcher with a host registered, as KDE Plasma, Xfce's panel and GNOME's
AppIndicator extension serve it: Qt's tray icon then registers its item here instead of
docking into an XEmbed tray. dbusmock logs every call."""

import dbus

BUS_NAME = "org.kde.StatusNotifierWatcher"
MAIN_OBJ = "/StatusNotifierWatcher"
MAIN_IFACE = "org.kde.StatusNotifierWatcher"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("RegisterStatusNotifierItem", "s", "",
         "self.Set('%s', 'RegisteredStatusNotifierItems',"
         " self.Get('%s', 'RegisteredStatusNotifierItems') + [args[0]])" % (MAIN_IFACE, MAIN_IFACE)),
        ("RegisterStatusNotifierHost", "s", "", ""),
    ])
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
        "IsStatusNotifierHostRegistered": True,
        "ProtocolVersion": dbus.Int32(0),
    }, signature="sv"))
