"""A desktop screen saver service on the session bus, for the alarm's wake-up; dbusmock
logs every call made to it."""


BUS_NAME = "org.freedesktop.ScreenSaver"
MAIN_OBJ = "/org/freedesktop/ScreenSaver"
MAIN_IFACE = "org.freedesktop.ScreenSaver"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("SetActive", "b", "b", "ret = False"),
        ("GetActive", "", "b", "ret = False"),
        ("SimulateUserActivity", "", "", ""),
    ])
