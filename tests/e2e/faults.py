"""Kills the program with SIGKILL at random moments while it stores its options, and
checks after each kill that clockopts.fil is whole: either the record that was there
before or the one the save writes, all 240 bytes, never a mix or a stump.

The save is driven as a user drives it: "Exit" from the clock's menu, whose close stores
the window position and the alarm-on flag. The old record holds a left edge the program
ignores (5000, off the screen), so the new one holds the left edge the window really has;
every byte the save does not own carries a pattern that must come through unchanged.

    with Desktop() as desk:
        loop = KillLoop(desk, AppCopy())
        loop.calibrate()
        counts = loop.run(1000)
"""

import os
import random
import signal
import struct
import subprocess
import time

import desktop_actions
from harness import SCREEN_W, options_record, wait_until

OPTIONS = "clockopts.fil"
SAVE_PREFIX = "." + OPTIONS + ".saving."  # a save's temporary file: this and six letters or digits
DEFAULT_LEFT = SCREEN_W - 247   # where the clock goes when the stored place is off the screen
SOUND = b"/nowhere/bell.wav"
OLD_TOP = 300                   # on the screen: kept


def old_record():
    """A record whose every byte is recognisable: fields the close does not change and
    the unused bytes, including the sound field past its name, carry patterns."""
    record = bytearray(options_record(
        left=5000, top=OLD_TOP, alarm_time=0.3125, sound=SOUND, alarm_on=0, auto_sync=1, no_escalate=1,
        unused1=bytes(0xA0 + i for i in range(16)), unused2=b"\xde\xad\xbe\xef"))
    for i in range(33 + len(SOUND), 233):
        record[i] = (i * 7 + 3) & 0xFF
    return bytes(record)


def new_record(old, left, top):
    """What the close writes: the old record with the window's place."""
    return struct.pack("<ii", left, top) + old[8:]


class KillLoop:
    """One desktop, one program folder; each round starts the program on the old record,
    chooses "Exit" and kills it after a random delay."""

    def __init__(self, desk, app, seed=None):
        self.desk = desk
        self.app = app
        self.old = old_record()
        self.new = None
        self.rng = random.Random(seed)
        self.window = None   # (earliest, latest) seconds from the click to the save

    # -- one round ---------------------------------------------------------------------

    def _temp_files(self):
        """A save's temporary files: hidden, beside the options."""
        return [n for n in os.listdir(self.app.dir) if n.startswith(SAVE_PREFIX)]

    def _prepare(self):
        for name in self._temp_files():
            os.remove(self.app.path(name))
        self.app.write(OPTIONS, self.old)

    def _start_and_exit(self):
        """Starts the program and chooses Exit from its menu: presses the button on the
        item, then lets go of it in a process of its own, as the release is what chooses
        and the save follows within milliseconds. Returns (clock, moment of the release,
        the releasing process)."""
        clock = self.desk.start(self.app)
        before = desktop_actions.program_windows(self.desk, clock)
        x, y, w, h = clock.geometry()
        self.desk.click(clock.window, w // 2, h // 2, button=3)
        menu = wait_until(lambda: desktop_actions.program_windows(self.desk, clock) - before,
                          what="the clock's menu").pop()
        wait_until(lambda: self.desk.is_viewable(menu), what="the menu to be mapped")
        mx, my, mw, mh = self.desk.geometry(menu)
        item = desktop_actions.MENU.index("Exit")
        self.desk.xdotool("mousemove", "--window", menu, mw // 2, int(mh * (item + 0.5) / len(desktop_actions.MENU)),
                          "mousedown", 1)
        released = time.monotonic()
        release = subprocess.Popen(["xdotool", "mouseup", "1"], env=self.desk.env)
        return clock, released, release

    def calibrate(self, rounds=3):
        """Finds when the save happens: the moment the file is replaced (its inode
        changes), measured from the release of the button on "Exit", over a few
        undisturbed exits. Also checks what the save writes: the old record with the
        window's place, the default left edge instead of the one off the screen."""
        moments = []
        for _ in range(rounds):
            self._prepare()
            inode = os.stat(self.app.path(OPTIONS)).st_ino
            clock, clicked, release = self._start_and_exit()
            wait_until(lambda: os.stat(self.app.path(OPTIONS)).st_ino != inode,
                       timeout=10, interval=0.0005, what="the save")
            moments.append(time.monotonic() - clicked)
            release.wait(10)
            if clock.wait_exit(10) != 0:
                raise AssertionError("Exit ended the program with %s" % clock.proc.returncode)
            stored = self.app.read(OPTIONS)
            expected = new_record(self.old, DEFAULT_LEFT, OLD_TOP)
            if stored != expected:
                raise AssertionError("Exit stored %r, expected %r" % (stored, expected))
            if self.new not in (None, stored):
                raise AssertionError("two exits stored different records")
            self.new = stored
        self.window = (min(moments), max(moments))
        return self.window

    def _watch_for_the_save(self, clock, inode, timeout=5.0):
        """Spins until a temporary file shows beside the options or the options file is
        replaced, or the program ends."""
        deadline = time.monotonic() + timeout
        options = self.app.path(OPTIONS)
        while time.monotonic() < deadline and clock.proc.poll() is None:
            if self._temp_files():
                return
            try:
                if os.stat(options).st_ino != inode:
                    return
            except FileNotFoundError:
                return

    def kill_round(self, delay=None):
        """One round; returns its outcome: 'before', 'during' (a temporary file was left
        behind: the kill came between creating it and the rename), 'after', or
        'exited' (the program had ended before the kill). Raises on a broken record.
        delay: seconds from the release on "Exit" to the kill; None kills as soon as the
        save is seen to start, plus a random fraction of a millisecond."""
        self._prepare()
        inode = os.stat(self.app.path(OPTIONS)).st_ino
        clock, clicked, release = self._start_and_exit()
        if delay is None:
            self._watch_for_the_save(clock, inode)
            spin_until = time.monotonic() + self.rng.uniform(0.0, 0.001)
            while time.monotonic() < spin_until:
                pass
        else:
            time.sleep(max(0.0, clicked + delay - time.monotonic()))
        exited = clock.proc.poll() is not None
        if not exited:
            os.kill(clock.proc.pid, signal.SIGKILL)
        clock.proc.wait(10)
        release.wait(10)
        stored = self.app.read(OPTIONS)
        temps = self._temp_files()
        if stored == self.new:
            return "exited" if exited else "after"
        if stored != self.old:
            raise AssertionError("after a kill %s s after the click clockopts.fil is neither record "
                                 "(%d bytes): %r" % (delay, len(stored), stored))
        if exited:
            raise AssertionError("the program ended without storing its options")
        return "during" if temps else "before"

    def run(self, count, report=None):
        """`count` kills: every other one at a delay drawn evenly from the release on
        "Exit" to half again past the latest save seen in calibration, the others as soon
        as the save is seen to start. Returns the outcomes counted, by kind of kill."""
        if self.window is None:
            self.calibrate()
        span = self.window[1] * 1.5
        counts = {kind: {"before": 0, "during": 0, "after": 0, "exited": 0} for kind in ("timed", "watched")}
        for i in range(count):
            kind = "timed" if i % 2 == 0 else "watched"
            outcome = self.kill_round(self.rng.uniform(0.0, span) if kind == "timed" else None)
            counts[kind][outcome] += 1
            if report:
                report(i + 1, counts)
        return counts
