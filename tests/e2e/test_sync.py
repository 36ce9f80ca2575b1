"""Time synchronization end to end: the built program on a virtual desktop, in a network
namespace of the test's own with a real NTP server (chronyd, which never touches the
clock) on 127.0.0.1:123, and the desktop's time service mocked on a private system bus
so the time the program sets is recorded instead of set."""

import os
import subprocess
import time
import unittest

import desktop_actions
from harness import PYTHON, AppCopy, Desktop, options_record, parse_options, unpacked, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "timedated_recording.py")
PROBE = os.path.join(HERE, "sntp_probe.py")

# The dialog's controls (their centres) in its window: the client area lies below the
# dialog's own title bar, at (3, 18).
CLIENT = (3, 18)
SYNC_NOW = (CLIENT[0] + 95, CLIENT[1] + 43)
AUTO_SYNC = (CLIENT[0] + 30, CLIENT[1] + 132)
CLOSE = (CLIENT[0] + 100, CLIENT[1] + 172)

CHRONY_CONF = """port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 8
cmdport 0
bindcmdaddress /
pidfile {tmp}/chronyd.pid
driftfile {tmp}/chronyd.drift
"""


def root_is_a_mount_point():
    """Whether this process sees its root as a mount point (it is not chrooted into a folder)."""
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == "/" for line in f if len(line.split()) > 4)


class NetNamespace:
    """A network namespace of the test's own, with its loopback up, held open by a
    sleeping process that is stopped with the desktop's processes. With `hosts` (the text
    of a hosts file) it has a mount namespace of its own too, in which /etc/hosts is that
    file; with `etc` (a folder) one in which that folder's files are laid over /etc
    (overlayfs, read-only), so that the namespace has files of its own there that the
    machine has not. unshare keeps such mounts from showing outside."""

    def __init__(self, procs, hosts=None, tmp=None, etc=None):
        self.mounts = hosts is not None or etc is not None
        self.bound = False
        self.laid = False
        mount_ns = []
        if self.mounts:
            # In a chroot whose root is no mount point of its own (a fresh machine's build
            # root) the root's propagation cannot be made private: the namespace keeps
            # what it inherits, and close() undoes the bind.
            mount_ns = ["-m"] + ([] if root_is_a_mount_point() else ["--propagation", "unchanged"])
        self.holder = procs.start(["unshare", "-n"] + mount_ns + ["sleep", "infinity"])
        own = os.readlink("/proc/self/ns/net")
        wait_until(lambda: self._ns() not in (None, own), what="the network namespace")
        subprocess.run(self.enter(["ip", "link", "set", "lo", "up"]), check=True)
        if etc is not None:
            subprocess.run(self.enter(["mount", "-t", "overlay", "overlay", "-o", "lowerdir=%s:/etc" % etc, "/etc"]),
                           check=True)
            self.laid = True
        if hosts is not None:
            path = os.path.join(tmp, "hosts")
            with open(path, "w") as f:
                f.write(hosts)
            subprocess.run(self.enter(["mount", "--bind", path, "/etc/hosts"]), check=True)
            self.bound = True

    def close(self):
        if self.bound and self._ns() is not None:
            subprocess.run(self.enter(["umount", "/etc/hosts"]), check=True)
            self.bound = False
        if self.laid and self._ns() is not None:
            subprocess.run(self.enter(["umount", "/etc"]), check=True)
            self.laid = False

    def _ns(self):
        try:
            return os.readlink("/proc/%d/ns/net" % self.holder.pid)
        except OSError:
            return None

    def enter(self, args):
        # Entering a mount namespace puts the caller at its root: -r and -w keep the holder's
        # own root and folder, which inside a chroot are the chroot's.
        mounts = ["-m", "-r", "-w"] if self.mounts else []
        return ["nsenter", "-t", str(self.holder.pid), "-n"] + mounts + ["--"] + list(args)


class SyncDesk(unittest.TestCase):
    """A desktop with its time service mocked on a private system bus, a network namespace
    of the test's own and a copy of the program asking 127.0.0.1; what the synchronization
    tests start in it and look at. No tests of its own."""

    HOSTS = None  # the namespace's own hosts file, where a test needs names of its own
    # A list of time servers that the namespace's /etc/brinlow/ holds, standing in for the
    # one an installed package puts into the machine's /etc.
    MACHINE_LIST = None

    def setUp(self):
        self.desk = Desktop(system_bus=True)
        self.desk.__enter__()
        self.addCleanup(self.desk.close)
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)
        etc = None
        if self.MACHINE_LIST is not None:
            etc = os.path.join(self.desk.tmp, "machine-etc")
            os.makedirs(os.path.join(etc, "brinlow"))
            with open(os.path.join(etc, "brinlow", "timeservers.txt"), "wb") as f:
                f.write(self.MACHINE_LIST)
        self.ns = NetNamespace(self.desk.procs, hosts=self.HOSTS, tmp=self.desk.tmp, etc=etc)
        self.addCleanup(self.ns.close)
        self.record = os.path.join(self.desk.tmp, "settime.log")
        self.app.write("timeservers.txt", b"127.0.0.1\r\n")

    # -- services ----------------------------------------------------------------------

    def start_time_service(self, ntp=False, policy="allow", hold=0):
        """The mocked time service: `policy` is how it answers a caller who is not
        allowed outright (see timedated_recording.py); `hold` how long a password dialog
        stays up before its answer."""
        self.desk.env["BRINLOW_TIMEDATE_RECORD"] = self.record
        self.desk.env["BRINLOW_TIMEDATE_NTP"] = "1" if ntp else "0"
        self.desk.env["BRINLOW_TIMEDATE_POLICY"] = policy
        self.desk.env["BRINLOW_TIMEDATE_HOLD"] = str(hold)
        self.calls = self.desk.start_mock(TEMPLATE, "org.freedesktop.timedate1", system=True)

    def start_chronyd(self, ipv6=False):
        """chronyd serving on 127.0.0.1, or with `ipv6` on ::1 alone."""
        tmp = os.path.join(self.desk.tmp, "chrony")
        os.makedirs(tmp, mode=0o700)
        conf = os.path.join(tmp, "chrony.conf")
        text = CHRONY_CONF.format(tmp=tmp)
        if ipv6:
            text = text.replace("127.0.0.1", "::1")
        with open(conf, "w") as f:
            f.write(text)
        log = open(os.path.join(tmp, "chronyd.log"), "w")
        # -x: serve time only, never adjust this machine's clock.
        chronyd = unpacked("chrony", "usr/sbin/chronyd")
        family = ["-6"] if ipv6 else []
        self.chronyd = self.desk.procs.start(
            self.ns.enter([chronyd, "-x", "-d"] + family + ["-u", "root", "-f", conf]),
            stdout=log, stderr=subprocess.STDOUT)
        address = "::1" if ipv6 else "127.0.0.1"
        wait_until(lambda: self.chrony_answers(address), timeout=20, interval=0.5, what="chronyd to serve time")

    def chrony_answers(self, address="127.0.0.1"):
        """chronyd serves time: our own SNTP query in the namespace gets its reply, with the
        stratum its configuration gives."""
        out = subprocess.run(self.ns.enter([PYTHON, PROBE, address]), capture_output=True, text=True)
        return out.returncode == 0 and " stratum 8 " in out.stdout

    def start_clock(self, **start):
        """Runs the program in the namespace; `start` goes on to Desktop.start (env,
        faketime)."""
        wrapper = os.path.join(self.desk.tmp, "brinlow-in-namespace")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s\n" % (" ".join(self.ns.enter([])), self.app.exe))
        os.chmod(wrapper, 0o755)
        real = self.app.exe
        self.app.exe = wrapper
        try:
            self.clock = self.desk.start(self.app, **start)
        finally:
            self.app.exe = real
        return self.clock

    def refusals(self):
        """(error name, interactive) of each SetTime the time service refused."""
        path = self.record + ".refused"
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [(line.split()[0], int(line.split()[3])) for line in f if line.strip()]

    def times_set(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [tuple(int(v) for v in line.split()[:3]) for line in f if line.strip()]

    # -- the program ---------------------------------------------------------------------

    def open_dialog(self):
        x, y, w, h = self.clock.geometry()
        shown = self.windows()
        self.desk.click(self.clock.window, w // 2, h // 2, button=3)
        wait_until(lambda: self.windows() - shown, what="the pop-up menu")
        # About, Help, Synchronize.
        self.desk.xdotool("key", "Down", "Down", "Down", "Return")
        # The title is the dialog's caption alone: the program sets no display name for Qt
        # to append.
        dialog = wait_until(lambda: self.search("^Time Synchronization$")[:1], what="the dialog")[0]
        wait_until(lambda: self.desk.is_viewable(dialog), what="the dialog to be mapped")
        return dialog

    def windows(self):
        """The program's visible windows."""
        return set(self.search(""))

    def search(self, name):
        """The program's visible windows whose title matches; --all, as xdotool otherwise
        takes any one condition as a match."""
        out = self.desk.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.clock.proc.pid),
                             "--name", name], check=False)
        return [int(w) for w in out.split()]

    def error_boxes(self):
        return desktop_actions.error_boxes(self.desk, self.clock)

    def reported(self):
        """The texts of the error reports the program made."""
        return desktop_actions.reported(self.clock)


class SyncTest(SyncDesk):
    def test_set_pc_time_now_sets_chronys_time_cut_to_the_second(self):
        self.start_chronyd()
        self.start_time_service()
        self.start_clock()
        dialog = self.open_dialog()
        before = time.time()
        self.desk.click(dialog, *SYNC_NOW)
        times = wait_until(self.times_set, timeout=15, what="SetTime")
        after = time.time()
        self.assertEqual(len(times), 1)
        usec, relative, interactive = times[0]
        self.assertEqual(usec % 1000000, 0, "cut to the whole second")
        # chronyd serves this machine's own clock.
        self.assertGreaterEqual(usec / 1e6, int(before) - 1)
        self.assertLessEqual(usec / 1e6, after)
        self.assertEqual((relative, interactive), (0, 1))
        self.assertTrue(self.desk.is_viewable(dialog), "the dialog stays open")
        self.assertEqual(self.error_boxes(), [])

    def test_close_with_automatic_synchronization_ticked_stores_it_and_synchronizes_once(self):
        self.start_chronyd()
        self.start_time_service()
        self.app.write("clockopts.fil", options_record(auto_sync=0))
        self.start_clock()
        dialog = self.open_dialog()
        self.desk.click(dialog, *AUTO_SYNC)
        self.desk.click(dialog, *CLOSE)
        wait_until(lambda: not self.desk.is_viewable(dialog), what="the dialog to hide")
        wait_until(self.times_set, timeout=15, what="SetTime")
        self.assertEqual(parse_options(self.app.read("clockopts.fil"))["auto_sync"], 1)
        time.sleep(2)
        self.assertEqual(len(self.times_set()), 1)
        self.assertEqual(self.times_set()[0][2], 0, "as the automatic check: never with a password dialog")

    def test_the_automatic_check_on_tick_21_synchronizes_when_set(self):
        self.start_chronyd()
        self.start_time_service()
        self.app.write("clockopts.fil", options_record(auto_sync=1))
        started = time.monotonic()
        self.start_clock()
        wait_until(self.times_set, timeout=60, interval=0.5, what="the automatic synchronization")
        self.assertGreaterEqual(time.monotonic() - started, 20)
        self.assertEqual(len(self.times_set()), 1)
        self.assertEqual(self.times_set()[0][1:], (0, 0), "the automatic synchronization never asks for a password")


class WithoutAServerListTest(SyncDesk):
    """No list beside the program, and the machine's own in /etc/brinlow/ (in the
    namespace's /etc, naming the namespace's chronyd): the build under test reads the
    system folder its test gives it, never the machine's."""

    MACHINE_LIST = b"127.0.0.1\r\n"

    def setUp(self):
        super().setUp()
        self.addCleanup(self.stop_in_namespace)
        self.start_chronyd()
        self.start_time_service()
        self.app.remove("timeservers.txt")
        seen = subprocess.run(self.ns.enter(["cat", "/etc/brinlow/timeservers.txt"]), capture_output=True)
        self.assertEqual(seen.stdout, self.MACHINE_LIST, "the machine's list, where the program could read it")

    def stop_in_namespace(self):
        """What runs in the namespace ends before its /etc is taken away again."""
        if hasattr(self, "clock"):
            self.desk.procs.stop(self.clock.proc)
        if hasattr(self, "chronyd"):
            self.desk.procs.stop(self.chronyd)

    def test_without_a_server_list_nothing_is_sent_or_shown(self):
        self.start_clock()
        dialog = self.open_dialog()
        self.desk.click(dialog, *SYNC_NOW)
        # The handler has returned once the next click is handled: "Close" with the box
        # unticked stores 0.
        self.app.write("clockopts.fil", options_record(auto_sync=0))
        self.desk.click(dialog, *CLOSE)
        wait_until(lambda: not self.desk.is_viewable(dialog), timeout=3, what="the dialog to hide")
        time.sleep(1)
        self.assertEqual(self.times_set(), [])
        self.assertEqual(self.error_boxes(), [])

    def test_the_list_of_the_tests_own_system_folder_is_the_one_asked(self):
        with open(os.path.join(self.app.sysconfdir, "brinlow", "timeservers.txt"), "wb") as f:
            f.write(b"127.0.0.1\r\n")
        self.start_clock()
        dialog = self.open_dialog()
        self.desk.click(dialog, *SYNC_NOW)
        wait_until(self.times_set, timeout=15, what="SetTime")
        self.assertEqual(self.error_boxes(), [])


class SyncOverIPv6Test(SyncDesk):
    """chronyd serving on ::1 alone, and the namespace's hosts file naming a server whose
    only address is ::1."""

    HOSTS = "127.0.0.1 localhost\n::1 localhost\n::1 ntp6.test\n"

    def test_set_pc_time_now_asks_a_server_on_ipv6_by_address_and_by_name(self):
        self.start_chronyd(ipv6=True)
        self.assertFalse(self.chrony_answers("127.0.0.1"), "chronyd should serve IPv6 alone")
        self.start_time_service()
        self.start_clock()
        dialog = self.open_dialog()
        for count, line in enumerate((b"::1\r\n", b"ntp6.test\r\n"), 1):
            self.app.write("timeservers.txt", line)
            self.desk.click(dialog, *SYNC_NOW)
            wait_until(lambda: len(self.times_set()) == count, timeout=15, what="SetTime, asking %r" % line)
        for usec, relative, interactive in self.times_set():
            self.assertEqual(usec % 1000000, 0)
            self.assertLessEqual(abs(usec / 1e6 - time.time()), 30)
        self.assertEqual(self.error_boxes(), [])


if __name__ == "__main__":
    unittest.main()
