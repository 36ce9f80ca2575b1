"""The accessibility bus, as a screen reader (Orca) reads the desktop.

at-spi2-core's bus launcher is started by the test on the desktop's private session bus,
never as a service of the machine: it owns org.a11y.Bus there (checked by its process id),
starts the accessibility bus and the registry below itself, and is stopped with all it
started, each by process id. Accessibility is switched on as Orca switches it on
(org.a11y.Status IsEnabled), so the program's Qt bridge registers its windows.

pyatspi speaks to one accessibility bus per process: the buses' addresses go into this
process's environment before pyatspi is first imported, so each test file that reads the
tree runs one such desktop.

    with Desktop() as desk, AccessibilityBus(desk) as bus:   # the bus before the program
        clock = desk.start(app)
        tree = bus.application(clock.proc.pid)
        dialog = bus.wait_for(tree, "dialog", "Alarm Set")
        bus.press(bus.find(dialog, "push button", "Close"))
"""

import os
import signal
import subprocess
import sys
import time

from harness import read_text, wait_until

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
ROLES_WITHOUT_NAME = ("unknown", "invalid")


def _descendants(pid):
    """Process ids of every process below `pid`, found through /proc, deepest last."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class AccessibilityBus:
    def __init__(self, desk):
        self.desk = desk
        self.log = os.path.join(desk.tmp, "at-spi-bus-launcher.log")
        with open(self.log, "w") as out:
            # Its own session, so that what it starts is found below it and stopped with it.
            self.launcher = desk.procs.start([LAUNCHER, "--launch-immediately"], env=desk.env,
                                             stdout=out, stderr=subprocess.STDOUT)
        wait_until(self._launcher_owns_the_bus, timeout=20,
                   what="at-spi-bus-launcher to own org.a11y.Bus (it said: %s)" % read_text(self.log))
        self.address = wait_until(self._address, timeout=20, what="the accessibility bus's address")
        self.dbus("/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                  "string:IsEnabled", "variant:boolean:true", dest="org.a11y.Bus")
        # The program finds the bus as a desktop's programs do, through org.a11y.Bus on the
        # session bus: Qt 6.4 given AT_SPI_BUS_ADDRESS connects but never registers.
        self._pyatspi = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- the bus ------------------------------------------------------------------------

    def dbus(self, path, method, *args, dest):
        return self.desk.run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path, method] + list(args))

    def _launcher_owns_the_bus(self):
        if self.launcher.poll() is not None:
            raise RuntimeError("at-spi-bus-launcher ended: %s" % read_text(self.log))
        out = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.a11y.Bus"],
            env=self.desk.env, capture_output=True, text=True)
        if "uint32" not in out.stdout:
            return False
        owner = int(out.stdout.split("uint32")[1].split()[0])
        # Ours, not one the bus started from the machine's service files.
        if owner != self.launcher.pid:
            raise AssertionError("org.a11y.Bus is owned by process %d, not by the launcher this test "
                                 "started (%d)" % (owner, self.launcher.pid))
        return True

    def _address(self):
        out = self.dbus("/org/a11y/bus", "org.a11y.Bus.GetAddress", dest="org.a11y.Bus")
        return out.split('"')[1] if '"' in out else None

    def stop(self):
        """Stops what the launcher started (its bus, the registry) and the launcher, each
        by process id."""
        if self.launcher.poll() is None:
            below = _descendants(self.launcher.pid)
            for pid in reversed(below):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            self.desk.procs.stop(self.launcher)
            deadline = time.monotonic() + 5
            for pid in below:
                while time.monotonic() < deadline and os.path.exists("/proc/%d" % pid):
                    time.sleep(0.05)
                if os.path.exists("/proc/%d" % pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

    # -- the tree -------------------------------------------------------------------------

    @property
    def pyatspi(self):
        if self._pyatspi is None:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.desk.env["DBUS_SESSION_BUS_ADDRESS"]
            os.environ["AT_SPI_BUS_ADDRESS"] = self.address
            os.environ["DISPLAY"] = self.desk.env["DISPLAY"]
            if "pyatspi" in sys.modules:
                raise RuntimeError("pyatspi was imported before this desktop's accessibility bus was set")
            import pyatspi
            self._pyatspi = pyatspi
        return self._pyatspi

    def application(self, pid, timeout=30):
        """The accessible application of the process."""
        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:  # an application that went meanwhile
                    continue
            return None
        return wait_until(find, timeout=timeout, what="the program on the accessibility bus")

    @staticmethod
    def showing(node):
        import pyatspi
        return node.getState().contains(pyatspi.STATE_SHOWING)

    def walk(self, node, only_showing=True):
        """The node's descendants, depth first."""
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None or (only_showing and not self.showing(child)):
                continue
            yield child
            yield from self.walk(child, only_showing)

    def find(self, root, role, name=None):
        """The first showing descendant (or root itself) of the role with that name (a
        prefix when it ends in '*'), or None."""
        for node in [root] + list(self.walk(root)):
            if node.getRoleName() == role and (name is None or node.name == name or
                                               (name.endswith("*") and node.name.startswith(name[:-1]))):
                return node
        return None

    def wait_for(self, root, role, name=None, timeout=15):
        return wait_until(lambda: self.find(root, role, name), timeout=timeout,
                          what="%s %r on the accessibility bus" % (role, name))

    def window(self, app, name, timeout=15):
        """A showing top-level window of the application by its accessible name."""
        def find():
            for i in range(app.childCount):
                w = app.getChildAtIndex(i)
                if w is not None and w.name == name and self.showing(w):
                    return w
            return None
        return wait_until(find, timeout=timeout, what="the window %r on the accessibility bus" % name)

    def dump(self, node, title):
        """The tree below a node as a screen reader lists it, one line per object, into the
        test's log (standard output)."""
        lines = ["-- %s: the accessibility tree" % title]

        def line(n, depth):
            states = []
            for state in ("focusable", "focused", "checked", "showing"):
                if n.getState().contains(getattr(self.pyatspi, "STATE_" + state.upper())):
                    states.append(state)
            text = ""
            try:
                text = " value %r" % n.queryText().getText(0, -1)
            except NotImplementedError:
                pass
            lines.append("%s%s %r%s%s [%s]" % ("  " * depth, n.getRoleName(), n.name,
                                                " (%s)" % n.description if n.description else "",
                                                text, ", ".join(states)))
        line(node, 0)

        def rec(n, depth):
            for child in self.walk(n):
                if child.parent == n:
                    line(child, depth)
                    rec(child, depth + 1)
        rec(node, 1)
        print("\n".join(lines), flush=True)
        return lines

    def nameless(self, window):
        """Every showing object below the window without a name or a role, as text."""
        missing = []
        for n in self.walk(window):
            if not n.name.strip() or n.getRoleName() in ROLES_WITHOUT_NAME:
                missing.append("%s %r below %r" % (n.getRoleName(), n.name, n.parent.name if n.parent else None))
        return missing

    # -- following the focus, as a screen reader does ----------------------------------------

    def follow_focus(self):
        """Records every object that takes the focus from now on. A screen reader finds a
        menu this way: Qt's pop-up menus belong to no window of the tree."""
        self._focused = []

        def focused(event):
            if event.detail1:
                self._focused.append(event.source)
        self._on_focus = focused  # kept: the registry holds it weakly
        self.pyatspi.Registry.registerEventListener(focused, "object:state-changed:focused")

    def follow_names(self):
        """Records every change of an object's name from now on, as (role, name when the
        event is read)."""
        self.renamed = []

        def renamed(event):
            try:
                self.renamed.append((event.source.getRoleName(), event.source.name))
            except Exception:  # an object gone since (a menu closed)
                pass
        self._on_name = renamed
        self.pyatspi.Registry.registerEventListener(renamed, "object:property-change:accessible-name")

    def pump(self):
        """Delivers the events that have come in (pyatspi hands them out on GLib's loop)."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def wait_focused(self, role, timeout=15):
        """The last object of the role that took the focus, waited for."""
        def find():
            self.pump()
            for node in reversed(self._focused):
                if node.getRoleName() == role:
                    return node
            return None
        return wait_until(find, timeout=timeout, what="a %s to take the focus" % role)

    # -- acting -----------------------------------------------------------------------------

    def do(self, node, action):
        """Does the node's action of that name ("Press", "Toggle", "SetFocus", ...)."""
        actions = node.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        if action not in names:
            raise AssertionError("%s %r has no action %r, only %s" % (node.getRoleName(), node.name, action, names))
        actions.doAction(names.index(action))

    def press(self, node):
        self.do(node, "Press")

    def focus(self, node):
        if not node.queryComponent().grabFocus():
            self.do(node, "SetFocus")
        wait_until(lambda: node.getState().contains(self.pyatspi.STATE_FOCUSED), timeout=10,
                   what="%s %r to have the focus" % (node.getRoleName(), node.name))

    def text(self, node):
        return node.queryText().getText(0, -1)

    def set_text(self, node, text):
        node.queryEditableText().setTextContents(text)
