"""The desktop's screen saver service on the session bus, for the alarm's wake-up and its
keeping the screen awake; dbusmock logs every call made to it.

Parameter "desktop":
  "kde"    (default) the whole interface, as KDE Plasma and Xfce serve it: Inhibit,
           UnInhibit, SetActive, GetActive, SimulateUserActivity.
  "gnome"  GNOME's settings-daemon proxy: Inhibit and UnInhibit; SetActive and Lock passed
           on to org.gnome.ScreenSaver (when it is there); the rest answer NotSupported.
"""

import dbus

BUS_NAME = "org.freedesktop.ScreenSaver"
MAIN_OBJ = "/org/freedesktop/ScreenSaver"
MAIN_IFACE = "org.freedesktop.ScreenSaver"
SYSTEM_BUS = False

# Cookies count up from here, so a release can be matched to its inhibition.
INHIBIT = ("self.cookies = getattr(self, 'cookies', 40) + 1\n"
           "ret = dbus.UInt32(self.cookies)")
NOT_SUPPORTED = ("raise dbus.exceptions.DBusException('This method is not implemented',"
                 " name='org.freedesktop.DBus.Error.NotSupported')")
PASS_ON = ("dbus.SessionBus().get_object('org.gnome.ScreenSaver', '/org/gnome/ScreenSaver')"
           ".get_dbus_method('%s', 'org.gnome.ScreenSaver')(*args)")


def load(mock, parameters):
    methods = [
        ("Inhibit", "ss", "u", INHIBIT),
        ("UnInhibit", "u", "", ""),
    ]
    if parameters.get("desktop", "kde") == "gnome":
        methods += [
            ("SetActive", "b", "b", PASS_ON % "SetActive" + "\nret = True"),
            ("Lock", "", "", PASS_ON % "Lock"),
            ("SimulateUserActivity", "", "", NOT_SUPPORTED),
            ("GetActive", "", "b", NOT_SUPPORTED),
            ("GetActiveTime", "", "u", NOT_SUPPORTED),
            ("GetSessionIdleTime", "", "u", NOT_SUPPORTED),
        ]
    else:
        methods += [
            ("SetActive", "b", "b", "ret = False"),
            ("GetActive", "", "b", "ret = False"),
            ("SimulateUserActivity", "", "", ""),
        ]
    mock.AddMethods(MAIN_IFACE, methods)
    # KDE serves the same object under a second, older path.
    mock.AddObject("/ScreenSaver", MAIN_IFACE, {}, methods)
