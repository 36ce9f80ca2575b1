"""End-to-end harness: the built program, copied with its files into a temporary folder,
run as a user would on a virtual desktop (Xvfb, openbox, a tint2 panel with a tray),
driven with xdotool and looked at with screenshots.

Every process started here is stopped here, by process id.

    with Desktop() as desk:
        app = AppCopy()                      # a fresh copy of build/app
        clock = desk.start(app)              # runs brinlow; waits for its window
        desk.click(clock.window, 5, 100, button=3)
        menu = desk.wait_for_window(name=...)
"""

import atexit
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

APP_DIR = os.environ.get("BRINLOW_APP_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "app")
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
SCREEN_W, SCREEN_H = 1280, 800
PYTHON = "/usr/bin/python3"  # the one that has dbusmock
# Daemons the tests run but the machine must not install as services (chronyd,
# pulseaudio): unpacked by ./dev into the build's cache folder, <cache>/<package>/.
UNPACKED_DIR = os.environ.get("BRINLOW_UNPACKED_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build-test", "cache")


# The test build reads the administrator's list of time servers from
# $BRINLOW_TEST_SYSCONFDIR/brinlow/ where that is set, instead of the machine's /etc/brinlow/
# (where an installed package put one). Every program a test starts inherits a private,
# empty one; a copy of the program (AppCopy) started on a Desktop gets one of its own.
SYSCONFDIR_VARIABLE = "BRINLOW_TEST_SYSCONFDIR"
if not os.environ.get(SYSCONFDIR_VARIABLE):
    _own_sysconfdir = tempfile.TemporaryDirectory(prefix="brinlow-etc-")
    atexit.register(_own_sysconfdir.cleanup)
    os.environ[SYSCONFDIR_VARIABLE] = _own_sysconfdir.name


def unpacked(package, path):
    """The path of a file of an unpacked package; fails naming it when it is missing."""
    full = os.path.join(UNPACKED_DIR, package, path)
    if not os.path.exists(full):
        raise AssertionError("%s is missing: %s was not unpacked into %s (./dev test does that with "
                             "apt-get download and dpkg -x)" % (os.path.basename(path), package, UNPACKED_DIR))
    return full


def lib_path(package):
    """LD_LIBRARY_PATH for an unpacked package's own private libraries."""
    root = os.path.join(UNPACKED_DIR, package)
    return ":".join(d for d, _, _ in os.walk(root) if "/lib/x86_64-linux-gnu" in d)


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


FAVOURED_NICENESS = -10


def favour_this_thread():
    """Raises the calling thread's priority (in a child before exec: the new program's),
    where that is allowed; elsewhere it runs as it is."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, FAVOURED_NICENESS)
    except OSError:
        pass


class Processes:
    """Processes started by a test, stopped in reverse order by pid."""

    def __init__(self):
        self._procs = []

    def start(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(args, start_new_session=True, **kwargs)
        self._procs.append(proc)
        return proc

    def stop(self, proc, sig=signal.SIGTERM, timeout=5):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait(timeout)
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()
        # A process run under faketime and killed keeps its shared clock state in
        # /dev/shm, named by its process id: cleared away with it.
        for name in ("faketime_shm_%d" % proc.pid, "sem.faketime_sem_%d" % proc.pid):
            try:
                os.unlink(os.path.join("/dev/shm", name))
            except OSError:
                pass

    def stop_all(self):
        while self._procs:
            self.stop(self._procs.pop())


# What a save or a ringing killed in the build's folder may leave there (test_install.py puts one
# there while it runs): never part of a copy.
KILLED_SAVES = shutil.ignore_patterns(".clockopts.fil.saving.*", ".clockopts.level")


class AppCopy:
    """A copy of the built program's folder in a temporary folder of its own, with a
    system folder of its own beside it (`sysconfdir`: its brinlow/ stands in for
    /etc/brinlow/, empty until a test writes there)."""

    def __init__(self, source=APP_DIR):
        self._tmp = tempfile.TemporaryDirectory(prefix="brinlow-app-")
        self.dir = os.path.join(self._tmp.name, "app")
        shutil.copytree(source, self.dir, symlinks=True, ignore=KILLED_SAVES)
        self.exe = os.path.join(self.dir, "brinlow")
        self.sysconfdir = os.path.join(self._tmp.name, "etc")
        os.makedirs(os.path.join(self.sysconfdir, "brinlow"))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def remove(self, name):
        if self.exists(name):
            os.remove(self.path(name))

    def cleanup(self):
        self._tmp.cleanup()


def options_record(left=0, top=0, alarm_time=0.0, sound=b"", alarm_on=0, auto_sync=0,
                   no_escalate=0, unused1=b"\0" * 16, unused2=b"\0" * 4):
    """A 240-byte clockopts.fil record."""
    sound = sound[:200]
    field = bytes([len(sound)]) + sound + b"\0" * (200 - len(sound))
    record = struct.pack("<ii16sd", left, top, unused1, alarm_time) + field + \
        bytes([alarm_on, auto_sync, no_escalate]) + unused2
    assert len(record) == 240
    return record


def parse_options(record):
    left, top, _, alarm_time = struct.unpack_from("<ii16sd", record, 0)
    n = min(record[32], 200)
    return {"left": left, "top": top, "alarm_time": alarm_time,
            "sound": record[33:33 + n], "alarm_on": record[233],
            "auto_sync": record[234], "no_escalate": record[235]}


XFWM4_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="prevent_focus_stealing" type="bool" value="true"/>
    <property name="click_to_focus" type="bool" value="true"/>
    <property name="raise_on_click" type="bool" value="true"/>
    <property name="focus_new" type="bool" value="true"/>
    <property name="use_compositing" type="bool" value="false"/>
  </property>
</channel>
"""

TINT2_CONFIG = """
panel_items = TS
panel_position = bottom center horizontal
panel_size = 100% 30
panel_background_id = 0
taskbar_mode = single_desktop
systray_padding = 2 2 2
systray_icon_size = 22
"""


class Clock:
    """The running program."""

    def __init__(self, desktop, proc, app, window, log):
        self.desktop = desktop
        self.proc = proc
        self.app = app
        self.window = window
        self.log = log

    def geometry(self):
        return self.desktop.geometry(self.window)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout)

    def output(self):
        return read_text(self.log)


class Desktop:
    """A virtual desktop: Xvfb, openbox and a tint2 panel with a tray, each in a private
    runtime folder; optionally private D-Bus buses."""

    def __init__(self, width=SCREEN_W, height=SCREEN_H, tray=True, session_bus=True, system_bus=False,
                 runtime_dir=None, favoured=False, wm="openbox"):
        """runtime_dir: the XDG_RUNTIME_DIR to share with another desktop, as one user's
        sessions on two displays do; by default one of its own.
        favoured: the X server and the programs started on it run at a raised priority
        where the test may raise it (as root), so that timing measured on a machine busy
        with other work is the program's own.
        wm: "openbox", or "xfwm4" with its focus-stealing prevention on (it refuses a
        program's request to be activated that is older than the user's last input, as
        mutter does); xfwm4 reads its settings through xfconfd, which the private session
        bus starts."""
        self.width, self.height = width, height
        self.favoured = favoured
        self.tray = tray
        self.shared_runtime_dir = runtime_dir
        self.want_session_bus = session_bus
        self.want_system_bus = system_bus
        self.wm = wm
        if wm not in ("openbox", "xfwm4") or (wm == "xfwm4" and not session_bus):
            raise ValueError("no such window manager set-up: %s" % wm)
        self.procs = Processes()
        self._tmp = None
        self.env = None

    # -- set-up and tear-down -------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.procs.stop_all()
        if self._tmp:
            self._tmp.cleanup()
            self._tmp = None

    def _start(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="brinlow-desk-")
        self.tmp = self._tmp.name
        env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                    "QT_QPA_PLATFORM", "SESSION_MANAGER", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"):
            env.pop(var, None)
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_RUNTIME_DIR", "runtime"), ("HOME", "home"),
                         ("XDG_DATA_HOME", "data")):
            path = os.path.join(self.tmp, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[var] = path
        if self.shared_runtime_dir:
            env["XDG_RUNTIME_DIR"] = self.shared_runtime_dir
        self.env = env

        read_fd, write_fd = os.pipe()
        xvfb = self.procs.start(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp"],
            pass_fds=(write_fd,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=self._favour)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start (exit %s)" % xvfb.poll())
        env["DISPLAY"] = ":" + number

        if self.want_session_bus:
            self.session_bus = self.start_bus("session")
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        if self.want_system_bus:
            # A private bus standing in for the system bus: mocks of system services go
            # there, so the program can never reach the machine's real ones.
            self.system_bus = self.start_bus("system")
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus

        if self.wm == "xfwm4":
            self._configure_xfwm4()
        self._start_wm()
        self._wait_wm_manages_windows()
        if self.tray:
            self.start_tray()

    def start_tray(self):
        """The tint2 panel with its taskbar and tray (XEmbed); returns its process."""
        conf = os.path.join(self.tmp, "tint2rc")
        with open(conf, "w") as f:
            f.write(TINT2_CONFIG)
        log = os.path.join(self.tmp, "tint2-%d.log" % len(self.procs._procs))
        with open(log, "w") as out:
            proc = self.procs.start(["tint2", "-c", conf], env=self.env, stdout=out, stderr=subprocess.STDOUT)
        wait_until(lambda: "systray window" in read_text(log),
                   timeout=15, what="tint2's tray")
        return proc

    def _configure_xfwm4(self):
        """xfwm4's settings in the private config folder, where xfconfd looks first."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder)
        with open(os.path.join(folder, "xfwm4.xml"), "w") as f:
            f.write(XFWM4_SETTINGS)

    def _favour(self):
        if self.favoured:
            favour_this_thread()

    def _start_wm(self, tries=3, timeout=60):
        """The window manager, slow to start on a loaded machine; one that ends before it
        names itself on the screen is started again, and what it said is kept for the
        error."""
        command = (["xfwm4", "--compositor=off", "--sm-client-disable"] if self.wm == "xfwm4"
                   else ["openbox", "--sm-disable"])
        log = os.path.join(self.tmp, self.wm + ".log")
        # xfwm4's toolkit would have the session bus start the accessibility bus from the
        # machine's own service files; a test that reads that bus starts its own.
        env = dict(self.env, NO_AT_BRIDGE="1", GTK_A11Y="none")
        for _ in range(tries):
            with open(log, "a") as out:
                wm = self.procs.start(command, env=env, stdout=out, stderr=subprocess.STDOUT)
            try:
                wait_until(lambda: self._wm_running() or wm.poll() is not None, timeout=timeout, what=self.wm)
            except TimeoutError:
                raise TimeoutError("timed out waiting for %s; it said: %s" % (self.wm, read_text(log))) from None
            if self._wm_running():
                return
        raise RuntimeError("%s ended at every start; it said: %s" % (self.wm, read_text(log)))

    def _wm_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in out

    def _wait_wm_manages_windows(self, timeout=30):
        """Openbox names itself on the screen before it has read its theme and fonts, and a
        window mapped in that time is never managed, nor shown. A probe window is shown
        until one is taken in; only then may a test's program start."""
        deadline = time.monotonic() + timeout
        while True:
            probe = self.procs.start(["xmessage", "-geometry", "+0+0", "a window for the window manager"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                # Nothing else is on the screen yet: the first client listed is the probe.
                wait_until(self.client_list, timeout=min(2, max(0, deadline - time.monotonic())),
                           what=self.wm + " to manage windows")
                return
            except TimeoutError:
                if time.monotonic() >= deadline:
                    raise
            finally:
                self.procs.stop(probe)

    def start_bus(self, name):
        """A private dbus-daemon; returns its address."""
        sock = os.path.join(self.tmp, name + "-bus")
        proc = self.procs.start(
            ["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
             "--address=unix:path=" + sock, "--nofork", "--print-address"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = proc.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    def start_mock(self, template, bus_name, system=False, parameters=None):
        """A python-dbusmock service from a template file on the private session (or
        system) bus, given the template's parameters (a dict); returns the path of its
        call log, one line per call."""
        log = os.path.join(self.tmp, "%s.calls" % bus_name)
        args = [PYTHON, "-m", "dbusmock", "--template", template, "-l", log]
        if parameters:
            args += ["-p", json.dumps(parameters)]
        if system:
            args.insert(3, "--system")
        self.procs.start(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = "--system" if system else "--session"

        def owned():
            out = subprocess.run(
                ["dbus-send", bus, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:" + bus_name],
                env=self.env, capture_output=True, text=True)
            return "boolean true" in out.stdout
        wait_until(owned, timeout=15, what="the mock of " + bus_name)
        return log

    # -- the program ----------------------------------------------------------------

    def start(self, app, env=None, faketime=None, wait_window=True, timeout=20):
        """Runs the program in `app`. faketime: a start time such as
        '2026-01-01 07:14:58' (the clock then runs on from there)."""
        run_env = dict(self.env)
        run_env.setdefault("SDL_AUDIODRIVER", "dummy")
        if getattr(app, "sysconfdir", None):
            run_env[SYSCONFDIR_VARIABLE] = app.sysconfdir
        if faketime:
            run_env["FAKETIME"] = "@" + faketime if not faketime.startswith(("@", "+", "-")) else faketime
            run_env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
            run_env["FAKETIME_NO_CACHE"] = "1"
            run_env["LD_PRELOAD"] = FAKETIME_LIB
            # A sanitized build wants its runtime first; the preloaded clock is harmless to it.
            run_env["ASAN_OPTIONS"] = run_env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        if env:
            run_env.update(env)
        if FAKETIME_LIB in run_env.get("LD_PRELOAD", ""):
            # faketime shifts the times files report by the clock's offset too. Fontconfig
            # then takes the machine's font caches for stale and writes them anew with the
            # shifted times, in the system's cache folder when run as root: the next program
            # to look for fonts (the window manager of the next test) rescans every font and
            # rewrites them again. Openbox, busy with that while it starts, loses the map
            # request of a window shown meanwhile. File times stay the real ones.
            run_env["NO_FAKE_STAT"] = "1"
        log = os.path.join(self.tmp, "brinlow-%d.log" % len(self.procs._procs))
        with open(log, "w") as out:
            proc = self.procs.start([app.exe], env=run_env, cwd=self.tmp, stdout=out, stderr=subprocess.STDOUT,
                                    preexec_fn=self._favour)
        window = None
        if wait_window:
            try:
                window = wait_until(lambda: proc.poll() is None and self.find_window(name="^Brinlow$", role="ClockForm", pid=proc.pid)
                                    or (proc.poll() is not None and -1),
                                    timeout=timeout, what="the clock window")
            except TimeoutError as e:
                raise TimeoutError("%s; the program said:\n%s" % (e, read_text(log))) from None
            if window == -1:
                raise RuntimeError("brinlow exited with %s:\n%s" % (proc.returncode, read_text(log)))
            wait_until(lambda: self.is_viewable(window), what="the clock window to be mapped")
        return Clock(self, proc, app, window, log)

    # -- looking ----------------------------------------------------------------------

    def run(self, args, check=True, **kwargs):
        out = subprocess.run(args, env=self.env, capture_output=True, text=True, **kwargs)
        if check and out.returncode != 0:
            raise RuntimeError("%s failed: %s" % (args[0], out.stderr))
        return out.stdout

    def window_role(self, window):
        """The window's WM_WINDOW_ROLE ("ClockForm" for the clock), or ""."""
        out = self.run(["xprop", "-id", str(window), "WM_WINDOW_ROLE"], check=False)
        return out.split('"')[1] if out.count('"') >= 2 else ""

    def find_window(self, name=None, cls=None, pid=None, only_visible=True, role=None, not_role=None):
        """First matching window id, or None. The clock and its error boxes share the
        program's name as their title: `role="ClockForm"` finds the clock, and
        `not_role="ClockForm"` the other windows of that name."""
        args = ["xdotool", "search", "--all"]  # every condition must hold, not any
        if only_visible:
            args.append("--onlyvisible")
        if pid:
            args += ["--pid", str(pid)]
        if name:
            args += ["--name", name]
        elif cls:
            args += ["--class", cls]
        else:
            args += ["--name", "."]
        for window in self.run(args, check=False).split():
            # xdotool lets a window without a name through any name pattern: check it.
            if name and not re.search(name, self.run(["xdotool", "getwindowname", window], check=False).strip()):
                continue
            if role is not None and self.window_role(window) != role:
                continue
            if not_role is not None and self.window_role(window) == not_role:
                continue
            return int(window)
        return None

    def wait_for_window(self, timeout=10, **kwargs):
        return wait_until(lambda: self.find_window(**kwargs), timeout=timeout,
                          what="window %s" % kwargs)

    def is_viewable(self, window):
        return "IsViewable" in self.run(["xwininfo", "-id", str(window)], check=False)

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        info = self.run(["xwininfo", "-id", str(window)])
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def screenshot(self, path=None):
        path = path or os.path.join(self.tmp, "shot-%f.png" % time.monotonic())
        self.run(["import", "-window", "root", path])
        return path

    def pixel(self, x, y, shot=None):
        """(r, g, b) of one screen pixel."""
        shot = shot or self.screenshot()
        fmt = ",".join("%%[fx:int(255*p{%d,%d}.%s+0.5)]" % (x, y, c) for c in "rgb")
        out = self.run(["convert", shot, "-format", fmt, "info:"])
        return tuple(int(v) for v in out.strip().split(","))

    def tray_icons(self):
        """Ids of the icon windows that tint2's tray holds."""
        tree = self.run(["xwininfo", "-root", "-tree"])
        ids = []
        for line in tree.splitlines():
            line = line.strip()
            if "22x22" in line and line.startswith("0x"):
                ids.append(int(line.split()[0], 16))
        return ids

    def wm_state(self, window):
        return self.run(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False)

    def clock_windows(self):
        """Every clock window on this display (called Brinlow, its role ClockForm), mapped
        or not."""
        found = []
        for w in self.run(["xdotool", "search", "--name", "^Brinlow$"], check=False).split():
            if 'WM_NAME(STRING) = "Brinlow"' in self.run(["xprop", "-id", w, "WM_NAME"], check=False) \
                    and self.window_role(w) == "ClockForm":
                found.append(int(w))
        return found

    def client_list(self):
        """The windows the window manager manages."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST"], check=False)
        if "#" not in out:
            return []
        return [int(v.strip(), 16) for v in out.split("#", 1)[1].split(",") if v.strip()]

    def taskbar_windows(self):
        """Client windows a taskbar would list (not skipped)."""
        return [w for w in self.client_list() if "SKIP_TASKBAR" not in self.wm_state(w)]

    # -- acting -----------------------------------------------------------------------

    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    def click(self, window, x, y, button=1):
        """Clicks at (x, y) relative to the window."""
        self.xdotool("mousemove", "--window", window, x, y, "click", button)

    def click_screen(self, x, y, button=1):
        self.xdotool("mousemove", x, y, "click", button)

    def drag(self, from_xy, to_xy, steps=10):
        self.xdotool("mousemove", from_xy[0], from_xy[1])
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.xdotool("mousemove", from_xy[0] + (to_xy[0] - from_xy[0]) * i // steps,
                         from_xy[1] + (to_xy[1] - from_xy[1]) * i // steps)
            time.sleep(0.03)
        self.xdotool("mouseup", 1)

    def key(self, window, *keys):
        """Activates the window, then presses keys as real input."""
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", *keys)
