"""One clock per user and display: starting the program again while a clock runs brings
that clock back, from the tray or from being iconified, and ends at once with status 0,
writing nothing; the half hour is then struck once, not twice. A clock killed with
SIGKILL does not stop the next start, nor does one that dies while a start waits for its
answer: that start becomes the clock. A second display gets a clock of its own."""

import os
import signal
import tempfile
import time
import unittest

from audio import PipeCapture, tone_of, tone_wav
from desktop_actions import menu_command
from harness import AppCopy, Desktop, wait_until

FOUR_BELLS = 700  # Hz: the test tone standing in for fourbells.wav, struck at 02:00
START_TIME = "2026-01-01 01:59:25"
TO_THE_BELLS = 35  # seconds from START_TIME to 02:00
BLOCK = 441        # 10 ms of samples


def strikes(samples):
    """How many separate stretches of the four-bells tone the capture holds."""
    count, sounding = 0, False
    for start in range(0, len(samples) - BLOCK + 1, BLOCK):
        now = tone_of(samples[start:start + BLOCK], [FOUR_BELLS]) == FOUR_BELLS
        if now and not sounding:
            count += 1
        sounding = now
    return count


def files_in(folder):
    return sorted(os.listdir(folder))


class OneClock(unittest.TestCase):
    def setUp(self):
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)

    def start_again(self, desk, **kwargs):
        """A second start of the program on the desktop; returns its exit status."""
        again = desk.start(self.app, wait_window=False, **kwargs)
        status = again.wait_exit(timeout=30)
        self.assertEqual(status, 0, again.output())
        return status

    def assert_one_clock_on_screen(self, desk, clock):
        wait_until(lambda: desk.is_viewable(clock.window), what="the clock to come back")
        self.assertEqual(desk.clock_windows(), [clock.window])
        self.assertTrue(clock.running())

    def test_a_second_start_brings_the_clock_back_ends_writes_nothing_and_the_bells_strike_once(self):
        tone_wav(self.app.path("fourbells.wav"), FOUR_BELLS, 0.6)
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        sound = {
            "SDL_AUDIODRIVER": "disk",
            "SDL_DISKAUDIOFILE": capture.path,
            "PULSE_SERVER": "unix:" + os.path.join(tmp.name, "no-server"),
        }
        with Desktop(tray=True) as desk:
            started = time.monotonic()
            clock = desk.start(self.app, faketime=START_TIME, env=sound)
            before = files_in(self.app.dir)

            # Put away into the tray with the menu's "Minimize", then started again.
            menu_command(desk, clock, "Minimize")
            wait_until(lambda: not desk.is_viewable(clock.window), what="the clock to go into the tray")
            self.start_again(desk, faketime=START_TIME, env=sound)
            self.assert_one_clock_on_screen(desk, clock)

            # Iconified by the window manager, then started again.
            desk.xdotool("windowminimize", clock.window)
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in desk.wm_state(clock.window), what="the clock iconified")
            last_start = time.monotonic()
            self.start_again(desk, faketime=START_TIME, env=sound)
            self.assert_one_clock_on_screen(desk, clock)
            self.assertNotIn("_NET_WM_STATE_HIDDEN", desk.wm_state(clock.window))
            self.assertEqual(files_in(self.app.dir), before)  # no settings written

            # A clock started by the second start would strike its 02:00 as long after
            # the first one's as it was started after it: listen past both.
            deadline = last_start + TO_THE_BELLS + 8
            wait_until(lambda: strikes(capture.left_channel()) >= 1, timeout=started + TO_THE_BELLS + 20 - time.monotonic(),
                       interval=0.5, what="the bells of 02:00")
            with self.assertRaises(TimeoutError, msg="the bells were struck twice"):
                wait_until(lambda: strikes(capture.left_channel()) >= 2, timeout=deadline - time.monotonic(),
                           interval=0.5, what="a second strike")
            self.assertEqual(strikes(capture.left_channel()), 1)
            self.assertTrue(clock.running())

    def test_a_clock_killed_with_sigkill_does_not_stop_the_next_start(self):
        with Desktop(tray=True) as desk:
            clock = desk.start(self.app)
            runtime = desk.env["XDG_RUNTIME_DIR"]
            desk.procs.stop(clock.proc, sig=signal.SIGKILL)
            self.assertEqual(clock.proc.returncode, -signal.SIGKILL)
            # What the killed clock left behind: its lock file and its socket.
            left = [name for name in os.listdir(runtime) if name.startswith("brinlow-")]
            self.assertTrue(any(name.endswith(".socket") for name in left), left)
            self.assertTrue(any(name.endswith(".lock") for name in left), left)
            wait_until(lambda: not desk.clock_windows(), what="the killed clock's window to go")

            again = desk.start(self.app)
            self.assertTrue(again.running())
            self.assert_one_clock_on_screen(desk, again)
            # And it is the clock of this display: the next start finds it.
            self.start_again(desk)
            self.assertTrue(again.running())

    def test_a_start_waiting_on_a_clock_that_dies_becomes_the_clock(self):
        with Desktop(tray=True) as desk:
            clock = desk.start(self.app)
            runtime = desk.env["XDG_RUNTIME_DIR"]
            socket_path = os.path.join(runtime, next(n for n in os.listdir(runtime) if n.endswith(".socket")))

            def connections():
                """The clock's listening socket and each connection made to it."""
                with open("/proc/net/unix") as f:
                    return sum(1 for line in f if line.rstrip().endswith(" " + socket_path))

            # The clock in its last moments: it holds the lock and answers nothing.
            os.kill(clock.proc.pid, signal.SIGSTOP)
            again = desk.start(self.app, wait_window=False)
            wait_until(lambda: connections() >= 2 or again.proc.poll() is not None, timeout=30,
                       what="the second start's request to wait in the clock's queue")
            desk.procs.stop(clock.proc, sig=signal.SIGKILL)

            window = wait_until(lambda: desk.find_window(name="^Brinlow$", role="ClockForm", pid=again.proc.pid)
                                or again.proc.poll() is not None, timeout=30, what="the second start's clock")
            self.assertTrue(again.running(), "exit %s:\n%s" % (again.proc.returncode, again.output()))
            wait_until(lambda: desk.is_viewable(window), what="its window to be mapped")
            self.assertEqual(desk.clock_windows(), [window])
            # And it is the clock of this display: the next start finds it.
            self.start_again(desk)
            self.assertTrue(again.running())

    def test_a_second_display_gets_a_clock_of_its_own(self):
        with Desktop(tray=True) as first:
            # The same user on a second display: one runtime folder, one program folder.
            with Desktop(tray=True, runtime_dir=first.env["XDG_RUNTIME_DIR"]) as second:
                self.assertNotEqual(first.env["DISPLAY"], second.env["DISPLAY"])
                one = first.start(self.app)
                two = second.start(self.app)
                self.assertTrue(one.running())
                self.assertTrue(two.running())
                self.assertEqual(first.clock_windows(), [one.window])
                self.assertEqual(second.clock_windows(), [two.window])
                # A further start on the second display finds that display's clock.
                self.start_again(second)
                self.assertEqual(second.clock_windows(), [two.window])
                self.assertEqual(first.clock_windows(), [one.window])


if __name__ == "__main__":
    unittest.main()
