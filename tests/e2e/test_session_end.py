"""The clock at the end of the desktop session and at Exit, as a user meets them.

A session manager of the test's own (tests/tools/xsmp_manager.c, on libSM and libICE)
logs the session out as a desktop does: it asks every program to save (SaveYourself with
shutdown, as a logout asks it) and then either calls the logout off (ShutdownCancelled:
another program asked about unsaved work, the user pressed Cancel) or ends the session
(Die). The clock connects to it through SESSION_MANAGER, as Qt does at start. A logout
called off leaves the clock running, ringing its alarm, with nothing stored; the session's
real end (Die, SIGTERM, SIGHUP) stores what Exit stores and ends the clock. Exit ends the
process at once even while the sound output is stalled."""

import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import audio
import faults
import test_sound_faults as sound_faults
from desktop_actions import menu_command
from harness import AppCopy, Desktop, options_record, parse_options, wait_until

MANAGER = os.environ.get("BRINLOW_XSMP_MANAGER") or os.path.join(
    os.environ.get("BRINLOW_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build-test")),
    "tests", "xsmp_manager")
ALARM_TIME = 7 / 24 + 15 / 1440  # 07:15 as a day fraction
ALARM_HZ = 440
FULL = 30000
# How long the process may take to end once its window has gone. It ends without waiting
# for its sound output: in about half a second (the sound player's wait for an output to
# close), and another second where a sanitized build checks for leaks on a busy machine.
# Without the mend it never ends.
ENDS_WITHIN = 5.0


class SessionManager:
    """The test's XSMP session manager: commands go to every client it holds, and the
    events it prints are collected in order."""

    def __init__(self, desk):
        if not os.access(MANAGER, os.X_OK):
            raise AssertionError("the test's session manager is missing: %s (built with the tests, "
                                 "from tests/tools/xsmp_manager.c)" % MANAGER)
        self.proc = desk.procs.start([MANAGER], env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        first = self.proc.stdout.readline().split()
        if len(first) != 2 or first[0] != "listening":
            raise RuntimeError("the session manager did not start: %r" % first)
        self.address = first[1]
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.events.append(line.strip())

    def count(self, event):
        with self.lock:
            return sum(1 for e in self.events if e.startswith(event))

    def send(self, command):
        sent = self.count("sent")
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        wait_until(lambda: self.count("sent") > sent, what="the session manager to send " + command)

    def log_out(self):
        """A logout asked for: every client is asked to save, as at the start of a logout
        that may yet be called off. Returns once the client has answered."""
        saved = self.count("save-yourself-done")
        self.send("logout")
        wait_until(lambda: self.count("save-yourself-done") > saved, what="the clock's answer to the logout")
        with self.lock:
            answers = [e for e in self.events if e.startswith("save-yourself-done")]
        return answers[-1]


class SessionEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(session_bus=True)
        cls.desk.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="brinlow-session-")
        self.addCleanup(self.tmp.cleanup)
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)

    def start(self, record, manager=None, env=None, faketime=None):
        self.app.write("clockopts.fil", record)
        run_env = dict(env or {})
        if manager:
            run_env["SESSION_MANAGER"] = manager.address
        clock = self.desk.start(self.app, env=run_env, faketime=faketime)
        self.addCleanup(lambda: clock.running() and self.desk.procs.stop(clock.proc))
        if manager:
            wait_until(lambda: manager.count("registered"), what="the clock to join the session")
            # A session manager asks a client new to the session to save once.
            wait_until(lambda: manager.count("save-yourself-done"), what="the clock's first save")
        return clock

    def manager(self):
        manager = SessionManager(self.desk)
        self.addCleanup(lambda: (manager.proc.stdin.close(), self.desk.procs.stop(manager.proc)))
        return manager

    def test_a_logout_called_off_leaves_the_clock_ringing_and_one_that_ends_stores_and_ends_it(self):
        audio.tone_wav(self.app.path("alarm.wav"), ALARM_HZ, 4.0, amplitude=FULL / 32767)
        capture = audio.PipeCapture(self.tmp.name)
        self.addCleanup(capture.stop)
        record = options_record(alarm_time=ALARM_TIME, alarm_on=1, sound=self.app.path("alarm.wav").encode())
        manager = self.manager()
        clock = self.start(record, manager, faketime="2026-01-01 07:14:48",
                           env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})
        options = os.stat(self.app.path("clockopts.fil"))

        # The logout's question: the clock answers it and goes on while the question is
        # open (another program may still call the logout off).
        self.assertEqual(manager.log_out(), "save-yourself-done 1")
        self.assertTrue(clock.running(), clock.output())
        manager.send("cancel")
        # The alarm falls due after the logout was called off: it rings.
        wait_until(lambda: tone_seconds(capture, ALARM_HZ) >= 1.0, timeout=40, interval=0.5,
                   what="the alarm heard after the logout was called off")
        self.assertTrue(clock.running(), clock.output())
        self.assertEqual(self.app.read("clockopts.fil"), record, "stored at a logout called off")
        self.assertEqual(os.stat(self.app.path("clockopts.fil")).st_ino, options.st_ino)

        # The next logout goes through: the session ends, and the clock with it, having
        # stored its place and its alarm switch.
        x, y, _, _ = clock.geometry()
        self.assertEqual(manager.log_out(), "save-yourself-done 1")
        self.assertTrue(clock.running(), clock.output())
        manager.send("die")
        self.assertEqual(clock.wait_exit(timeout=10), 0, clock.output())
        stored = parse_options(self.app.read("clockopts.fil"))
        self.assertEqual((stored["left"], stored["top"], stored["alarm_on"]), (x, y, 1))
        self.assertEqual(self.app.read("clockopts.fil")[8:], record[8:])

    def test_the_sessions_end_stores_what_exit_stores(self):
        old = faults.old_record()
        ends = [("the session manager's Die after a logout", None),
                ("SIGTERM", signal.SIGTERM),
                ("SIGHUP", signal.SIGHUP)]
        for what, sig in ends:
            with self.subTest(what):
                manager = self.manager() if sig is None else None
                clock = self.start(old, manager)
                x, y, _, _ = clock.geometry()
                if sig is None:
                    manager.log_out()
                    manager.send("die")
                else:
                    os.kill(clock.proc.pid, sig)
                self.assertEqual(clock.wait_exit(timeout=10), 0, clock.output())
                self.assertEqual(self.app.read("clockopts.fil"), faults.new_record(old, x, y))
                self.assertEqual([n for n in os.listdir(self.app.dir) if n.startswith(faults.SAVE_PREFIX)], [])

    def test_exit_while_the_bells_output_is_stalled_ends_the_process_and_stores_the_options(self):
        out = sound_faults.Output(self.tmp.name)
        self.addCleanup(out.stop)
        out.open(read=False)  # held open and never read
        old = faults.old_record()
        clock = self.start(old, faketime="2026-01-01 01:29:57",  # three bells at 01:30
                           env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": out.path})
        wait_until(lambda: sound_faults.writer_blocked(clock), timeout=30, what="the bells' output to stall")
        x, y, _, _ = clock.geometry()
        menu_command(self.desk, clock, "Exit")
        wait_until(lambda: not self.desk.is_viewable(clock.window) or not clock.running(),
                   what="the clock window to go")
        gone = time.monotonic()
        self.assertEqual(clock.wait_exit(timeout=ENDS_WITHIN), 0, clock.output())
        print("ended %.2f s after its window went" % (time.monotonic() - gone))
        self.assertEqual(self.app.read("clockopts.fil"), faults.new_record(old, x, y))


def tone_seconds(capture, hz):
    """Seconds of the tone in everything the capture has heard."""
    left = capture.left_channel()
    block = audio.RATE // 100
    blocks = [left[i:i + block] for i in range(0, len(left) - block + 1, block)]
    return sum(1 for b in blocks if audio.tone_of(b, [hz]) == hz) / 100.0


if __name__ == "__main__":
    unittest.main()
