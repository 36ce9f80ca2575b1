"""GNOME's session manager (org.gnome.SessionManager) on the session bus, for its
inhibitions: Inhibit(app_id, toplevel_xid, reason, flags) gives a cookie, Uninhibit(cookie)
ends it. dbusmock logs every call."""

import dbus

BUS_NAME = "org.gnome.SessionManager"
MAIN_OBJ = "/org/gnome/SessionManager"
MAIN_IFACE = "org.gnome.SessionManager"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("Inhibit", "susu", "u", "self.cookies = getattr(self, 'cookies', 70) + 1\nret = dbus.UInt32(self.cookies)"),
        ("Uninhibit", "u", "", ""),
        ("IsInhibited", "u", "b", "ret = False"),
    ])
