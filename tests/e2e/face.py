"""Watching the clock face on the virtual screen: its rectangle read with XGetImage every
few milliseconds, each change of its pixels stamped with the real time, and the second
hand read off a picture of the face. Also the wall clock the program sees, when it runs
under faketime with its offset in a file that the test changes."""

import collections
import ctypes
import ctypes.util
import math
import os
import statistics
import threading
import time

from harness import favour_this_thread

# The face within the clock window, and its centre, in window coordinates.
FACE_RECT = (36, 39, 174, 146)
FACE_CENTRE = (36 + 87, 39 + 73)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """A connection of its own to the X server, reading rectangles of the root window."""

    def __init__(self, display):
        path = ctypes.util.find_library("X11")
        if not path:
            raise RuntimeError("libX11 is missing")
        self.x11 = ctypes.CDLL(path)
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x11.XDefaultRootWindow(self.dpy)

    def grab(self, x, y, w, h):
        """The rectangle's pixels as bytes, 32 bits a pixel (B, G, R, unused)."""
        image = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


def second_shown(pixels, w, h, origin):
    """The second the red second hand points at, 0-59, from a grab of the face; None when
    no red is seen. `origin` is the face centre within the grab."""
    best, tip = -1.0, None
    for y in range(h):
        row = y * w * 4
        for x in range(w):
            b, g, r = pixels[row + 4 * x], pixels[row + 4 * x + 1], pixels[row + 4 * x + 2]
            if r > 180 and g < 80 and b < 80:
                d = (x - origin[0]) ** 2 + (y - origin[1]) ** 2
                if d > best:
                    best, tip = d, (x, y)
    if tip is None:
        return None
    angle = math.degrees(math.atan2(tip[0] - origin[0], origin[1] - tip[1])) % 360.0
    return int(round(angle / 6.0)) % 60


class FaceWatcher:
    """Reads the middle of the face of a clock window (which every move of the second
    hand changes) every `interval` seconds on a thread of its own, and keeps every
    change: (real time at the start of the last read that still showed the old face,
    real time just after the read that showed the new one, the whole new face)."""

    WATCHED = 70  # the square around the centre that is read, in pixels

    def __init__(self, display, window_origin, interval=0.003, favoured=False):
        self.favoured = favoured
        self.screen = Screen(display)
        x, y = window_origin
        self.face = (x + FACE_RECT[0], y + FACE_RECT[1], FACE_RECT[2], FACE_RECT[3])
        half = self.WATCHED // 2
        self.rect = (x + FACE_CENTRE[0] - half, y + FACE_CENTRE[1] - half, self.WATCHED, self.WATCHED)
        self.interval = interval
        self.changes = []
        self.reads = 0
        self.longest_gap = 0.0  # the longest time between two reads: the stamps' uncertainty
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if not self._stop.is_set():
            self._stop.set()
            self._thread.join(10)
            self.screen.close()

    def _run(self):
        if self.favoured:
            favour_this_thread()
        previous = self.screen.grab(*self.rect)
        last_read = time.time()
        while not self._stop.is_set():
            before = time.time()
            pixels = self.screen.grab(*self.rect)
            after = time.time()
            self.reads += 1
            self.longest_gap = max(self.longest_gap, after - last_read)
            if pixels != previous:
                self.changes.append((last_read, after, self.screen.grab(*self.face)))
                previous = pixels
            last_read = before
            time.sleep(self.interval)

    def second_of(self, pixels):
        origin = (FACE_CENTRE[0] - FACE_RECT[0], FACE_CENTRE[1] - FACE_RECT[1])
        return second_shown(pixels, FACE_RECT[2], FACE_RECT[3], origin)


class FakeWallClock:
    """The wall clock of a program run under faketime with FAKETIME_TIMESTAMP_FILE: its
    time is the real time plus an offset that the test sets and changes (a jump of the
    program's clock; the machine's clock is never touched). Every change is kept with
    the real time it was made, so a real time stamp can be turned into the program's."""

    def __init__(self, folder, start_epoch):
        self.path = os.path.join(folder, "faketime.rc")
        self.history = []  # (real time from which it holds, offset)
        self.set_offset(start_epoch - time.time())

    def set_offset(self, offset):
        tmp = self.path + ".new"
        with open(tmp, "w") as f:
            f.write("%+.6f\n" % offset)
        os.replace(tmp, self.path)  # the program reads either the old or the new whole line
        self.history.append((time.time(), offset))

    def jump(self, seconds):
        self.set_offset(self.history[-1][1] + seconds)

    def jumps(self):
        """(real time, seconds) of each jump made."""
        return [(t, offset - self.history[i - 1][1]) for i, (t, offset) in enumerate(self.history) if i >= 1]

    def offsets_at(self, real):
        """The offsets that may have held at a real time: the one in force, and the one
        before it as well within 0.1 s after a change (a tick that read the clock just
        before the change paints just after it)."""
        current = [o for t, o in self.history if t <= real]
        offsets = current[-1:] if current else [self.history[0][1]]
        for t, o in self.history[1:]:
            if t <= real < t + 0.1:
                offsets.append([p for s, p in self.history if s < t][-1])
        return offsets

    def env(self, faketime_lib):
        return {
            "LD_PRELOAD": faketime_lib,
            "FAKETIME_TIMESTAMP_FILE": self.path,
            "FAKETIME_NO_CACHE": "1",
            "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "TZ": "UTC",  # the test's times are the face's times
            # faketime is preloaded ahead of the sanitizers' runtime
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
        }


def until(real_time):
    """Lets a run go on until a real time: the pace of a measurement, not a wait for
    something to happen."""
    while time.time() < real_time:
        time.sleep(min(0.05, max(0.0, real_time - time.time())))


def phase_ms(real, offset):
    """How far into its second the program's clock was at a real time, in ms."""
    fake = real + offset
    return (fake - math.floor(fake)) * 1000.0


# One change of the face: it happened between the real times lo and hi (two reads of the
# screen); phase is how far into its second the program's clock was at hi, least_phase
# the same at lo, counted from the same second's start (negative when lo lies before it).
Change = collections.namedtuple("Change", "lo hi phase least_phase shown second")


def face_changes(watcher, wall, skip=0, within_ms=60):
    """The watcher's changes from the `skip`th on, as Change records."""
    changes = []
    for lo, hi, pixels in watcher.changes[skip:]:
        shown = watcher.second_of(pixels)
        readings = []
        # Right after a jump the change may be of a tick that read the clock before it.
        for offset in wall.offsets_at(hi):
            phase = phase_ms(hi, offset)
            readings.append(Change(lo, hi, phase, phase - (hi - lo) * 1000.0, shown, int(hi + offset) % 60))
        fitting = [c for c in readings if c.least_phase <= within_ms and c.shown == c.second]
        changes.append((fitting or readings)[0])
    return changes


AT_ONCE = 0.1  # s after a jump within which a change counts as showing the new time at once


def face_problems(changes, jumps=(), within_ms=60):
    """What is wrong with a run of face changes: a change surely more than within_ms
    after its second began, a face showing another second than the clock's, two changes
    surely closer or further apart than a second allows (a second left out or shown
    twice), or, across a jump of the clock, a burst or a longer wait than the new
    seconds need. jumps: (real time, seconds) of each jump. "Surely": whatever the
    moment between the two reads that saw it.

    Across a jump the next change comes at the start of the new clock's next second:
    within a second of the first wake after the jump (itself within a second). A jump
    back by less than two seconds leaves the face a second ahead of the clock, which it
    holds until the clock has passed that second again: up to 1 s + the jump.

    A change that comes at once after a jump (within AT_ONCE s) shows the new time as soon
    as it is known: it is not held to the start of a second, but it must show the clock's
    second, and the change after it must come at the new clock's next second."""
    problems = []
    at_once = [c for c in changes if any(0 <= c.hi - t <= AT_ONCE for t, _ in jumps)]
    for c in changes:
        if c.least_phase > within_ms and c not in at_once:
            problems.append("a change %.0f ms into second %d" % (c.least_phase, c.second))
        if c.shown != c.second:
            problems.append("the face shows second %s at second %d" % (c.shown, c.second))
    for a, b in zip(changes, changes[1:]):
        shortest, longest = b.lo - a.hi, b.hi - a.lo
        across = [by for t, by in jumps if a.lo - 0.1 <= t <= b.hi]
        if b in at_once:
            continue  # the new time shown at once; the change after it keeps to its seconds
        if a in at_once:
            if shortest > 1.0 + within_ms / 1000.0:
                problems.append("%.3f s after the time shown at a jump (seconds %s, %s)" % (b.hi - a.hi, a.second, b.second))
            continue
        if across:
            allowed = 2.0 + max([0.0] + [-by for by in across if -2 < by < 0]) + within_ms / 1000.0
            if longest < 0.9 or shortest > allowed:
                problems.append("%.3f s between changes across a jump (seconds %s, %s)" % (b.hi - a.hi, a.second, b.second))
        elif longest < 1.0 - within_ms / 1000.0 or shortest > 1.0 + within_ms / 1000.0:
            problems.append("%.3f s between changes (seconds %s, %s; phases %.0f, %.0f ms)" % (
                b.hi - a.hi, a.second, b.second, a.phase, b.phase))
        elif a.shown is not None and b.shown != (a.shown + 1) % 60:
            problems.append("second %s follows second %s" % (b.shown, a.shown))
    return problems


def phase_summary(changes, watcher):
    """The phases measured (each the latest the change can have been), and how far apart
    two reads of the screen came at most."""
    phases = sorted(c.phase for c in changes)
    if not phases:
        return "no changes"
    return "%d changes, phase median %.1f ms, 95th %.1f ms, worst %.1f ms (reads %.1f ms apart at most)" % (
        len(phases), statistics.median(phases), phases[int(0.95 * (len(phases) - 1))], phases[-1],
        watcher.longest_gap * 1000)
