"""Faults from outside the program: killed while it stores its options, a full disk
under the save, an options file that turns read-only or unreadable while the alarm
rings, and a named pipe in the options file's place."""

import errno
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import audio
import desktop_actions
from desktop_actions import error_boxes
from faults import OPTIONS, SAVE_PREFIX, KillLoop, old_record
from harness import APP_DIR, KILLED_SAVES, AppCopy, Desktop, options_record, wait_until
from test_alarm import ALARM_TIME, quiet_for, write_alarm_sound

KILLS = int(os.environ.get("BRINLOW_FAULT_KILLS", "16"))


class KilledWhileSaving(unittest.TestCase):
    def test_every_kill_leaves_the_old_or_the_new_record_whole(self):
        with Desktop() as desk:
            app = AppCopy()
            self.addCleanup(app.cleanup)
            loop = KillLoop(desk, app)
            earliest, latest = loop.calibrate()
            self.assertNotEqual(loop.new, loop.old)
            counts = loop.run(KILLS)  # raises on a record that is neither
            print("\n%d kills; saves seen %.0f..%.0f ms after the click: %s"
                  % (KILLS, earliest * 1000, latest * 1000, counts))
            self.assertEqual(sum(sum(c.values()) for c in counts.values()), KILLS)
            # The kills reach from before the save to after it, and the ones sent as the
            # save starts catch the program while it writes.
            landed = {outcome: sum(c[outcome] for c in counts.values()) for outcome in counts["timed"]}
            self.assertGreater(landed["before"] + landed["during"], 0, landed)
            self.assertGreater(landed["after"] + landed["exited"], 0, landed)

class LeftoversOfAKilledSave(unittest.TestCase):
    def test_the_next_start_removes_the_temporary_files_and_nothing_else(self):
        with Desktop(tray=False) as desk:
            app = AppCopy()
            self.addCleanup(app.cleanup)
            record = options_record(left=40, top=30)
            app.write(OPTIONS, record)
            # What a save killed between creating its temporary file and the rename leaves.
            leftovers = [SAVE_PREFIX + "a1B2c3", SAVE_PREFIX + "ZZZZZZ"]
            # The user's own files, however close their names come.
            others = [OPTIONS + ".bak", OPTIONS + ".backup", OPTIONS + ".a1B2c3", SAVE_PREFIX + "a1B2c",
                      SAVE_PREFIX[1:] + "a1B2c3", "notes.txt"]
            for name in leftovers + others:
                app.write(name, record[:100])
            clock = desk.start(app)
            self.assertTrue(clock.running())
            for name in leftovers:
                self.assertFalse(app.exists(name), name)
            for name in others:
                self.assertEqual(app.read(name), record[:100], name)
            self.assertEqual(app.read(OPTIONS), record)


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.mount = tempfile.mkdtemp(prefix="brinlow-full-")
        self.addCleanup(os.rmdir, self.mount)
        need = 0
        for d, _, fs in os.walk(APP_DIR):
            for f in fs:
                try:
                    need += os.lstat(os.path.join(d, f)).st_size
                except FileNotFoundError:  # a killed save's leftover that another test removed
                    pass
        size = need + 2 * 1024 * 1024
        out = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", self.mount],
                             capture_output=True, text=True)
        # ./dev installs mount and the tests run as root: a tmpfs that cannot be mounted is
        # a fault of the machine, not a reason to leave the full disk untested.
        self.assertEqual(out.returncode, 0, "mount cannot mount a tmpfs here: " + out.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", self.mount], check=True)
        self.dir = os.path.join(self.mount, "app")
        shutil.copytree(APP_DIR, self.dir, symlinks=True, ignore=KILLED_SAVES)
        self.exe = os.path.join(self.dir, "brinlow")  # what Desktop.start runs

    def fill(self):
        """Fills the file system to the last byte."""
        with open(os.path.join(self.mount, "filler"), "wb", buffering=0) as f:
            chunk = 1024 * 1024
            while chunk:
                try:
                    f.write(b"\0" * chunk)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    chunk //= 16
        with self.assertRaises(OSError) as caught:
            with open(os.path.join(self.mount, "probe"), "wb", buffering=0) as f:
                f.write(b"\0" * 240)
        self.assertEqual(caught.exception.errno, errno.ENOSPC)
        os.remove(os.path.join(self.mount, "probe"))

    def test_exit_on_a_full_disk_keeps_the_old_record_and_reports_the_error(self):
        options = os.path.join(self.dir, OPTIONS)
        with open(options, "wb") as f:
            f.write(old_record())
        # The desktop stops the program before the file system is unmounted.
        with Desktop() as desk:
            clock = desk.start(self)
            self.fill()
            desktop_actions.menu_command(desk, clock, "Exit")
            box = wait_until(lambda: error_boxes(desk, clock), what="the error report")[0]
            self.assertTrue(clock.running(), "a close that cannot store does not take place")
            with open(options, "rb") as f:
                self.assertEqual(f.read(), old_record())
            self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(SAVE_PREFIX)], [],
                             "the temporary file is removed")
            desk.key(box, "Return")
            wait_until(lambda: not error_boxes(desk, clock), what="the box to close")
            self.assertTrue(clock.running())
            self.assertTrue(desk.is_viewable(clock.window))


def make_read_only(path):
    os.chmod(path, 0o444)


def make_unreadable(path):
    # The test runs as root, who reads any file; a folder of that name cannot be read.
    os.remove(path)
    os.mkdir(path)


class AlarmWithABrokenOptionsFile(unittest.TestCase):
    """The alarm rings; the options file goes read-only or unreadable; a key press at the
    clock silences it all the same."""

    def ring(self, desk):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        write_alarm_sound(app.path("alarm.wav"))
        app.write(OPTIONS, options_record(alarm_time=ALARM_TIME, alarm_on=1, sound=app.path("alarm.wav").encode()))
        sound_dir = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(sound_dir.cleanup)
        self.capture = audio.PipeCapture(sound_dir.name)
        self.addCleanup(self.capture.stop)
        clock = desk.start(app, faketime="2026-01-01 07:14:58",
                           env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.capture.path})
        wait_until(self.sounding, timeout=20, what="the alarm sound")
        return app, clock

    def sounding(self):
        """The player has its output open: a sound is playing."""
        plays = self.capture.take()
        return bool(plays) and plays[-1][2] is None

    def silence(self, desk, clock):
        """Presses a key at the clock until the sound stops, first closing any error
        report in the way (a check that cannot read the options reports it, and the box
        holds the keyboard). Returns how many reports it closed."""
        closed = 0
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            for box in error_boxes(desk, clock):
                desk.key(box, "Return")
                wait_until(lambda: box not in error_boxes(desk, clock), what="the box to close")
                closed += 1
            desk.key(clock.window, "space")
            try:
                wait_until(lambda: not self.sounding() or error_boxes(desk, clock), timeout=3,
                           what="the alarm to stop")
            except TimeoutError:
                pass  # the key went elsewhere: press again
            if not self.sounding():
                return closed
        self.fail("the alarm could not be silenced")

    def check_silenced_despite(self, spoil, reports):
        with Desktop(tray=False, session_bus=True) as desk:
            app, clock = self.ring(desk)
            spoil(app.path(OPTIONS))
            closed = self.silence(desk, clock)
            if not reports:
                self.assertEqual((closed, error_boxes(desk, clock)), (0, []), "nothing to report")
            else:
                # The key press reports the read error after silencing.
                box = desk.wait_for_window(name="^Brinlow$", not_role="ClockForm", pid=clock.proc.pid)
                desk.key(box, "Return")
                wait_until(lambda: not error_boxes(desk, clock), what="the box to close")
            # The silenced alarm no longer reads the options: the checks of the next
            # seconds neither fail nor ring.
            self.assertTrue(quiet_for(8.0, lambda: (len(self.capture.take()), tuple(error_boxes(desk, clock)))),
                            "a report or a sound after silencing")
            self.assertEqual(error_boxes(desk, clock), [])
            self.assertFalse(self.sounding())
            self.assertTrue(clock.running())

    def test_a_read_only_options_file(self):
        self.check_silenced_despite(make_read_only, reports=False)

    def test_an_unreadable_options_file(self):
        self.check_silenced_despite(make_unreadable, reports=True)


class NamedPipeForTheOptions(unittest.TestCase):
    def test_the_clock_starts_and_reports_it_and_leaves_it_in_place(self):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        os.mkfifo(app.path(OPTIONS))
        with Desktop(tray=False) as desk:
            # Reading a pipe waits for a writer: the window would never come.
            clock = desk.start(app)
            wait_until(lambda: any("not a regular file" in r and OPTIONS in r for r in desktop_actions.reported(clock)),
                       what="the report of the options file")
            self.assertTrue(error_boxes(desk, clock))
            self.assertTrue(clock.running())
        self.assertTrue(stat.S_ISFIFO(os.stat(app.path(OPTIONS)).st_mode))


if __name__ == "__main__":
    unittest.main()
