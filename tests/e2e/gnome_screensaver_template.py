"""GNOME Shell's own screen saver (org.gnome.ScreenSaver) on the session bus: it can be
switched off, but offers no SimulateUserActivity. dbusmock logs every call."""

BUS_NAME = "org.gnome.ScreenSaver"
MAIN_OBJ = "/org/gnome/ScreenSaver"
MAIN_IFACE = "org.gnome.ScreenSaver"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("SetActive", "b", "", ""),
        ("GetActive", "", "b", "ret = False"),
        ("GetActiveTime", "", "u", "ret = 0"),
        ("Lock", "", "", ""),
    ])
