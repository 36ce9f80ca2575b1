"""The clock on Wayland, under a compositor the test starts itself: weston's headless
backend with its pixman renderer, in a runtime folder of its own, started with --debug so
that weston-screenshooter may take pictures of its output.

Where only Wayland exists, the clock runs natively, and every picture the compositor
shows of its face is one the face painted: the same pixels as the clock on X shows for
some second, with the second hand moving on. Where an X display answers as well, the clock
runs on X even when QT_QPA_PLATFORM names wayland for the desktop's other programs, and
its own -platform option still wins."""

import glob
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from face import FACE_RECT, Screen
from harness import AppCopy, Desktop, read_text, wait_until

SECONDS = 14                   # watched: past the faults that grew within 10 s
FACE_W, FACE_H = FACE_RECT[2], FACE_RECT[3]
CENTRE, DIAL = (87, 73), 72    # the hands' pivot in the face, and the radius of the dial compared
# The part of each row of the face that lies on the dial: on X the window is cut to the
# clock's outline, which a Wayland window is not, and the face's corners lie outside it.
ROWS = [(y, CENTRE[0] - int((DIAL ** 2 - (y - CENTRE[1]) ** 2) ** 0.5),
         CENTRE[0] + int((DIAL ** 2 - (y - CENTRE[1]) ** 2) ** 0.5) + 1)
        for y in range(FACE_H) if abs(y - CENTRE[1]) <= DIAL]
MARK_ROW = 4                   # a row of the dial that no hand reaches, for finding the face


class Weston:
    """weston on its headless backend, its socket in a runtime folder of its own."""

    def __init__(self, desk):
        self.desk = desk
        self.runtime = tempfile.mkdtemp(prefix="brinlow-weston-", dir=desk.tmp)
        os.chmod(self.runtime, 0o700)
        self.socket = "brinlow-wayland-0"
        env = dict(desk.env, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        self.log = os.path.join(self.runtime, "weston.log")
        with open(self.log, "w") as out:
            self.proc = desk.procs.start(
                ["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=" + self.socket,
                 "--width=800", "--height=600", "--idle-time=0", "--debug"],
                env=env, stdout=out, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, self.socket)) or self.proc.poll() is not None,
                   timeout=20, what="weston's socket")
        if self.proc.poll() is not None:
            raise RuntimeError("weston exited with %s:\n%s" % (self.proc.returncode, read_text(self.log)))

    def client_env(self):
        """A Wayland client's environment: this compositor and no X display."""
        env = dict(self.desk.env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)
        env.pop("DISPLAY", None)
        return env

    def screenshot(self):
        """The compositor's output as (width, height, RGB bytes)."""
        folder = tempfile.mkdtemp(dir=self.runtime)
        subprocess.run(["weston-screenshooter"], env=self.client_env(), cwd=folder, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        [png] = glob.glob(os.path.join(folder, "*.png"))
        ppm = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        shutil.rmtree(folder)
        # P6 <width> <height> 255 <data>
        magic, width, height, depth, data = ppm.split(maxsplit=4)
        assert magic == b"P6" and depth == b"255", ppm[:20]
        return int(width), int(height), data


def rgb_of_grab(pixels):
    """RGB bytes of an X grab (B, G, R, unused a pixel)."""
    out = bytearray(len(pixels) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
    return bytes(out)


def dial_of(data, stride, x, y):
    """The dial's pixels (RGB bytes) of the face whose top-left corner is at (x, y)."""
    return b"".join(data[(y + r) * stride + (x + left) * 3:(y + r) * stride + (x + right) * 3]
                    for r, left, right in ROWS)


def mark_of(dial):
    """The part of the dial that no hand reaches."""
    offset = sum(right - left for r, left, right in ROWS if r < MARK_ROW) * 3
    [(r, left, right)] = [row for row in ROWS if row[0] == MARK_ROW]
    return dial[offset:offset + (right - left) * 3]


def dial_in(shot, mark):
    """The face's dial in a picture of the screen, found by its mark; None when it is not
    there."""
    width, height, data = shot
    stride = width * 3
    [(r, left, right)] = [row for row in ROWS if row[0] == MARK_ROW]
    for y in range(MARK_ROW, height - FACE_H + MARK_ROW + 1):
        line = data[y * stride:(y + 1) * stride]
        at = line.find(mark)
        while at >= 0 and at % 3:
            at = line.find(mark, at + 1)
        if at >= 0:
            return dial_of(data, stride, at // 3 - left, y - MARK_ROW)
    return None


class FacesOnX(threading.Thread):
    """Every face a clock on X shows while it is watched, as RGB bytes of its dial, read
    off the screen every few milliseconds on a thread of its own."""

    def __init__(self, display, window_origin):
        super().__init__(daemon=True)
        self.screen = Screen(display)
        self.origin = window_origin
        self.faces = set()
        self.lock = threading.Lock()
        self.stopping = threading.Event()

    def run(self):
        x, y = self.origin
        try:
            while not self.stopping.is_set():
                grab = rgb_of_grab(self.screen.grab(x + FACE_RECT[0], y + FACE_RECT[1], FACE_W, FACE_H))
                with self.lock:
                    self.faces.add(dial_of(grab, FACE_W * 3, 0, 0))
                time.sleep(0.01)
        finally:
            self.screen.close()

    def seen(self):
        with self.lock:
            return set(self.faces)

    def stop(self):
        self.stopping.set()
        self.join()


class OnWayland(unittest.TestCase):
    def test_only_wayland_the_face_is_painted_right_every_second(self):
        # The clock on X runs beside it and shows the faces the face paints at each
        # moment; under libfaketime the Wayland client stalls for seconds at a time, so
        # both run on the real time, together.
        with Desktop(tray=False) as desk:
            app = AppCopy()
            self.addCleanup(app.cleanup)
            on_x = desk.start(app)
            watcher = FacesOnX(desk.env["DISPLAY"], on_x.geometry()[:2])
            watcher.start()
            try:
                wait_until(lambda: len(watcher.seen()) >= 2, what="the face on X moving")
                marks = {mark_of(face) for face in watcher.seen()}
                self.assertEqual(len(marks), 1, "no hand reaches the mark")
                [mark] = marks

                weston = Weston(desk)
                wayland_app = AppCopy()
                self.addCleanup(wayland_app.cleanup)
                log = os.path.join(desk.tmp, "brinlow-wayland.log")
                env = dict(weston.client_env(), SDL_AUDIODRIVER="dummy")
                with open(log, "w") as out:
                    proc = desk.procs.start([wayland_app.exe], env=env, cwd=desk.tmp, stdout=out,
                                            stderr=subprocess.STDOUT)
                wait_until(lambda: dial_in(weston.screenshot(), mark) or proc.poll() is not None,
                           timeout=30, what="the face on weston's output")
                self.assertIsNone(proc.poll(), read_text(log))
                # (taken from, taken by, face): the picture is taken somewhere in between.
                shots = []
                end = time.monotonic() + SECONDS
                while time.monotonic() < end:
                    before = time.monotonic()
                    face = dial_in(weston.screenshot(), mark)
                    shots.append((before, time.monotonic(), face))
                    time.sleep(0.3)
                self.assertIsNone(proc.poll(), read_text(log))
                self.assertIn("wayland", platform_plugin(proc.pid))
                time.sleep(0.5)  # the X clock's face of the last picture's moment is read
            finally:
                watcher.stop()
            painted = watcher.seen()
            self.assertGreaterEqual(len(painted), SECONDS, "the face on X moved every second")
            for i, (_, _, face) in enumerate(shots):
                self.assertIsNotNone(face, "picture %d: the face is gone" % i)
                self.assertTrue(face in painted, "picture %d of %d: a face the clock does not paint" % (i, len(shots)))
            # Between two pictures more than a second apart the second hand moved on.
            for i, (_, taken, earlier) in enumerate(shots):
                later = [face for start, _, face in shots[i + 1:] if start - taken > 1.2]
                if later:
                    self.assertTrue(earlier != later[0], "picture %d: the second hand stood still; pictures %s" % (
                        i, [(round(a - shots[0][0], 2), round(b - shots[0][0], 2), hash(f) % 1000) for a, b, f in shots]))


class XWaylandPreferred(unittest.TestCase):
    def test_wayland_named_for_other_programs_the_clock_runs_on_x(self):
        with Desktop(tray=False) as desk:
            weston = Weston(desk)
            for platform in ("wayland", "wayland;xcb"):
                with self.subTest(QT_QPA_PLATFORM=platform):
                    app = AppCopy()
                    self.addCleanup(app.cleanup)
                    # On the X display (desk.start waits for its window there).
                    clock = desk.start(app, env={"WAYLAND_DISPLAY": os.path.join(weston.runtime, weston.socket),
                                                 "QT_QPA_PLATFORM": platform})
                    self.assertTrue(desk.is_viewable(clock.window))
                    self.assertEqual(platform_plugin(clock.proc.pid), "libqxcb.so")
                    desk.procs.stop(clock.proc)

    def test_its_own_platform_option_still_wins(self):
        with Desktop(tray=False) as desk:
            weston = Weston(desk)
            app = AppCopy()
            self.addCleanup(app.cleanup)
            env = dict(desk.env, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb",
                       WAYLAND_DISPLAY=os.path.join(weston.runtime, weston.socket))
            log = os.path.join(desk.tmp, "brinlow-platform.log")
            with open(log, "w") as out:
                proc = desk.procs.start([app.exe, "-platform", "wayland"], env=env, cwd=desk.tmp, stdout=out,
                                        stderr=subprocess.STDOUT)
            # It runs on Wayland, and no window of it comes to the X display.
            wait_until(lambda: proc.poll() is not None or "wayland" in platform_plugin(proc.pid), timeout=30,
                       what="the clock on Wayland")
            self.assertIsNone(proc.poll(), read_text(log))
            self.assertIsNone(desk.find_window(pid=proc.pid, only_visible=False))
            desk.procs.stop(proc)


def platform_plugin(pid):
    """The names of Qt's platform plugins the process has loaded."""
    with open("/proc/%d/maps" % pid) as f:
        return " ".join(sorted({os.path.basename(line.split()[-1]) for line in f
                                if "/platforms/" in line}))


if __name__ == "__main__":
    unittest.main()
