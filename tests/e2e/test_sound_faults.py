"""The faults a machine's sound throws at a ringing alarm and at the bells, each judged by
what is heard and by how the window reacts. SDL's disk output writes into a FIFO whose
reading end the test holds: read (a working output), held open and not read (a sound
server that hangs with its connection open), closed (an output that went away), or, with
no folder to make it in, absent. The alarm must be heard whenever the output can play,
the clock must never be held by its sound, and the program must end on SIGTERM within
seconds whatever its sound output is doing."""

import os
import signal
import struct
import tempfile
import threading
import time
import unittest

import audio
from desktop_actions import menu_command, program_windows
from harness import FAKETIME_LIB, AppCopy, Desktop, options_record, parse_options, wait_until

ALARM_TIME = 7 / 24 + 15 / 1440  # 07:15 as a day fraction
ALARM_HZ = 440
DEFAULT_HZ = 660  # the default alarm sound beside the program, for these tests
FULL = 30000
BLOCK = audio.RATE // 100  # 10 ms
ALARM_SELECT_SOUND = (26 + 37, 93 + 12)
BUILD_DIR = os.environ.get("BRINLOW_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")


class Output:
    """The reading end of SDL's disk output, a FIFO. Opened, it is read in a thread of its
    own unless stalled; closed, a writer fails (the output is gone) and a new writer's open
    waits for it."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "out.pipe")
        os.mkfifo(self.path)
        self.fd = None
        self.reading = False
        self.data = bytearray()
        self.lock = threading.Lock()
        self.done = False
        self.wrote = False  # something was read since the last end of file
        self.writer_gone = False  # the program closed its end since the last open
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def open(self, read=True):
        with self.lock:
            self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.reading = read
            self.writer_gone = False

    def stall(self):
        with self.lock:
            self.reading = False

    def resume(self):
        with self.lock:
            self.reading = True

    def close(self):
        with self.lock:
            if self.fd is not None:
                os.close(self.fd)
            self.fd = None

    def _read(self):
        while not self.done:
            chunk = b""
            with self.lock:
                if self.fd is not None and self.reading:
                    try:
                        chunk = os.read(self.fd, 65536)
                    except BlockingIOError:
                        pass
                    if chunk:
                        self.data += chunk
                        self.wrote = True
                    elif self.wrote:
                        self.writer_gone = True  # end of file: no writer holds the FIFO
                        self.wrote = False
            if not chunk:
                time.sleep(0.01)

    def size(self):
        with self.lock:
            return len(self.data)

    def tone_seconds(self, hz, since=0, last=None):
        """Seconds of the tone in what was read after byte `since`, or in its last
        `last` seconds."""
        with self.lock:
            data = bytes(self.data[since:])
        left = audio.left_of(data)
        if last is not None:
            left = left[-int(last * audio.RATE):]
        blocks = [left[i:i + BLOCK] for i in range(0, len(left) - BLOCK + 1, BLOCK)]
        return sum(1 for b in blocks if audio.tone_of(b, [hz]) == hz) / 100.0

    def stop(self):
        self.done = True
        self.thread.join(5)
        self.close()


def read_calls(path):
    with open(path) as f:
        return f.read()


def writer_blocked(clock):
    """A thread of the program waits to write into a full pipe: its output has stalled."""
    tasks = "/proc/%d/task" % clock.proc.pid
    for task in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, task, "wchan")) as f:
                if "pipe_w" in f.read():  # pipe_write, anon_pipe_write, pipe_wait_writable
                    return True
        except OSError:
            pass
    return False


def reports(clock):
    return [line[len("brinlow: "):] for line in clock.output().splitlines() if line.startswith("brinlow: ")]


class SoundFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(session_bus=True)
        cls.desk.__enter__()
        cls.saver_calls = cls.desk.start_mock(os.path.join(os.path.dirname(os.path.abspath(__file__)), "screensaver_template.py"),
                            "org.freedesktop.ScreenSaver")

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="brinlow-faults-")
        self.addCleanup(self.tmp.cleanup)
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)
        audio.tone_wav(self.app.path("alarm.wav"), ALARM_HZ, 4.0, amplitude=FULL / 32767)
        audio.tone_wav(self.app.path("BigBellALARM.wav"), DEFAULT_HZ, 4.0, amplitude=FULL / 32767)

    def output(self, folder=None):
        out = Output(folder or self.tmp.name)
        self.addCleanup(out.stop)
        return out

    def start(self, output_path, sound=None, no_escalate=0, faketime="2026-01-01 07:14:58", env=None):
        sound = self.app.path("alarm.wav") if sound is None else sound
        self.record = options_record(alarm_time=ALARM_TIME, alarm_on=1, sound=sound.encode(),
                                     no_escalate=no_escalate)
        self.app.write("clockopts.fil", self.record)
        clock = self.desk.start(self.app, faketime=faketime,
                                env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": output_path, **(env or {})})
        self.addCleanup(lambda: clock.running() and self.desk.procs.stop(clock.proc))
        return clock

    def menu_opens(self, clock):
        """A right click on the clock opens its menu; Escape closes it again."""
        before = program_windows(self.desk, clock)
        x, y, w, h = clock.geometry()
        self.desk.click(clock.window, w // 2, h // 2, button=3)
        menu = wait_until(lambda: program_windows(self.desk, clock) - before, timeout=5,
                          what="the clock's menu").pop()
        wait_until(lambda: self.desk.is_viewable(menu), timeout=5, what="the menu to be mapped")
        self.desk.xdotool("key", "Escape")
        wait_until(lambda: not self.desk.is_viewable(menu), timeout=5, what="the menu to close")

    def ends_on_sigterm(self, clock):
        """SIGTERM ends the program within seconds (a sanitized build checks for leaks at its
        end), having stored what Exit stores: the window's place and the alarm switch."""
        x, y, _, _ = clock.geometry()
        os.kill(clock.proc.pid, signal.SIGTERM)
        self.assertEqual(clock.wait_exit(timeout=5), 0, clock.output())
        self.assertEqual(self.app.read("clockopts.fil"), struct.pack("<ii", x, y) + self.record[8:])
        folder = os.path.dirname(self.app.path("clockopts.fil"))
        self.assertEqual([n for n in os.listdir(folder) if n.startswith(".clockopts")], [])

    def test_an_output_absent_when_the_alarm_falls_due_is_tried_again_until_it_is_back(self):
        folder = os.path.join(self.tmp.name, "absent")
        clock = self.start(os.path.join(folder, "out.pipe"))
        wait_until(lambda: any("sound device" in r for r in reports(clock)), timeout=30,
                   what="the report that the output cannot be opened")
        os.mkdir(folder)  # the output comes back some checks later
        out = self.output(folder)
        out.open()
        wait_until(lambda: out.tone_seconds(ALARM_HZ) >= 1.0, timeout=20, what="the alarm heard once the output is back")
        self.assertEqual(len([r for r in reports(clock) if "sound device" in r]), 1, clock.output())
        self.assertTrue(clock.running())

    def test_an_output_lost_during_the_ringing_comes_back_with_the_alarm(self):
        out = self.output()
        out.open()
        clock = self.start(out.path)
        wait_until(lambda: out.tone_seconds(ALARM_HZ) >= 1.0, timeout=30, what="the alarm")
        out.close()  # the output goes away: the writer fails
        wait_until(lambda: any("went away" in r for r in reports(clock)), timeout=20, what="the output's loss noticed")
        mark = out.size()
        out.open()
        wait_until(lambda: out.tone_seconds(ALARM_HZ, since=mark) >= 1.0, timeout=20,
                   what="the alarm heard again once the output is back")
        self.menu_opens(clock)  # which silences it
        self.assertTrue(clock.running())

    def test_a_stalled_output_during_the_alarm_holds_nothing(self):
        out = self.output()
        out.open()
        clock = self.start(out.path)
        wait_until(lambda: out.tone_seconds(ALARM_HZ) >= 0.5, timeout=30, what="the alarm")
        out.stall()  # held open, no longer read
        wait_until(lambda: writer_blocked(clock), timeout=20, what="the output's writes to block")
        # A key silences it: once the output is read again, only what the pipe and SDL had
        # taken before the key is heard (64 KiB and a buffer, under half a second), and the
        # output is closed.
        self.desk.key(clock.window, "space")
        self.menu_opens(clock)
        mark = out.size()
        out.resume()
        wait_until(lambda: out.writer_gone, timeout=20, what="the output to be closed after the key")
        self.assertLess(out.tone_seconds(ALARM_HZ, since=mark), 1.0)
        out.stall()
        self.ends_on_sigterm(clock)

    def test_a_stalled_output_during_the_bells_holds_nothing(self):
        out = self.output()
        out.open(read=False)  # held open and never read
        clock = self.start(out.path, faketime="2026-01-01 01:29:57")  # three bells at 01:30
        wait_until(lambda: writer_blocked(clock), timeout=30, what="the bells' output to stall")
        self.menu_opens(clock)
        menu_command(self.desk, clock, "Alarm Set")
        dialog = self.desk.wait_for_window(name="^Alarm Set$", pid=clock.proc.pid)
        wait_until(lambda: self.desk.is_viewable(dialog), what="the Alarm Set dialog")
        self.ends_on_sigterm(clock)

    def test_a_chosen_sound_that_cannot_be_played_gives_way_to_the_default_one(self):
        notes = self.app.path("notes.wav")
        self.app.write("notes.wav", b"These are words, not a sound.\n")
        for what, chosen in (("missing", self.app.path("moved-away.wav")), ("a text file named .wav", notes)):
            with self.subTest(what):
                out = Output(tempfile.mkdtemp(dir=self.tmp.name))
                self.addCleanup(out.stop)
                out.open()
                clock = self.start(out.path, sound=chosen)
                wait_until(lambda: out.tone_seconds(DEFAULT_HZ) >= 1.0, timeout=30, what="the default alarm sound")
                self.assertEqual(out.tone_seconds(ALARM_HZ), 0.0)
                said = [r for r in reports(clock) if chosen in r]
                self.assertEqual(len(said), 1, clock.output())
                self.desk.procs.stop(clock.proc)

    def test_no_sound_stays_silent(self):
        out = self.output()
        out.open()
        woken = read_calls(self.saver_calls).count("SetActive False")
        clock = self.start(out.path, sound="")
        # The ringing's second stage wakes the screen: its first two checks have run.
        wait_until(lambda: read_calls(self.saver_calls).count("SetActive False") > woken, timeout=30,
                   what="the alarm's second stage")
        self.assertEqual(out.size(), 0)
        self.assertEqual(reports(clock), [], clock.output())

    def test_options_unreadable_while_not_escalating_move_no_level(self):
        out = self.output()
        out.open()
        clock = self.start(out.path, no_escalate=1)
        wait_until(lambda: out.tone_seconds(ALARM_HZ) >= 0.5, timeout=30, what="the alarm")
        os.remove(self.app.path("clockopts.fil"))
        os.mkdir(self.app.path("clockopts.fil"))  # cannot be read, even by root
        self.addCleanup(lambda: os.path.isdir(self.app.path("clockopts.fil")) and os.rmdir(self.app.path("clockopts.fil")))
        mark = out.size()
        wait_until(lambda: out.size() - mark >= 20 * audio.RATE * 4, timeout=40, what="five checks more of the alarm")
        left = audio.left_of(bytes(out.data[mark:]))
        peaks = [audio.peak(w) for w in audio.windows(left, 0.5)]
        loud = [p for p in peaks if p > 0.05 * FULL]
        self.assertTrue(loud)
        self.assertLess(max(loud) - min(loud), 0.03 * FULL, peaks)  # one level throughout
        self.assertTrue(clock.running())

    def test_a_short_alarm_sound_keeps_looping_through_the_ringing(self):
        """An alarm sound of 30 ms, shorter than one output buffer, ends in the first mix
        after each start: it is heard again and again, in every second of ten seconds of
        ringing, and never falls silent. Also on a loaded machine, where the thread that
        started the sound is held just after the start while SDL mixes on (the stand-in
        for SDL2_mixer that the tests build, preloaded, holds it 150 ms each time), so the
        sound has ended before its start has returned."""
        audio.tone_wav(self.app.path("short.wav"), ALARM_HZ, 0.03, amplitude=FULL / 32767)
        for loaded in (False, True):
            with self.subTest(loaded=loaded):
                self.short_sound_loops(loaded)

    def short_sound_loops(self, loaded):
        env = {}
        if loaded:
            stand_in = os.path.join(BUILD_DIR, "tests", "libbrinlow_pausing_mixer.so")
            self.assertTrue(os.path.exists(stand_in), stand_in)
            env = {"LD_PRELOAD": FAKETIME_LIB + ":" + stand_in, "BRINLOW_PAUSE_AFTER_PLAY_MS": "150"}
        out = Output(tempfile.mkdtemp(dir=self.tmp.name))
        self.addCleanup(out.stop)
        out.open()
        clock = self.start(out.path, sound=self.app.path("short.wav"), env=env)
        wait_until(lambda: out.tone_seconds(ALARM_HZ) > 0, timeout=30, what="the alarm")
        if loaded:
            with open("/proc/%d/maps" % clock.proc.pid) as maps:
                self.assertIn("libbrinlow_pausing_mixer.so", maps.read())
        mark = out.size()  # the output is written in real time: ten seconds on from here
        wait_until(lambda: out.size() - mark >= 10 * audio.RATE * 4, timeout=40, what="ten seconds of ringing")
        left = audio.left_of(bytes(out.data[mark:mark + 10 * audio.RATE * 4]))
        times_heard = []
        for second in audio.windows(left, 1.0):
            tones = [audio.tone_of(second[i:i + BLOCK], [ALARM_HZ]) == ALARM_HZ
                     for i in range(0, len(second) - BLOCK + 1, BLOCK)]
            times_heard.append(sum(1 for i, t in enumerate(tones) if t and (i == 0 or not tones[i - 1])))
        self.assertEqual(len(times_heard), 10)
        self.assertGreaterEqual(min(times_heard), 3, times_heard)  # several times in each second
        self.assertTrue(clock.running())
        self.desk.procs.stop(clock.proc)

    def test_exit_with_sound_selection_open_ends_the_program_and_stores_the_options(self):
        clock = self.start("/dev/null", faketime="2026-01-01 10:00:00")
        menu_command(self.desk, clock, "Alarm Set")
        dialog = self.desk.wait_for_window(name="^Alarm Set$", pid=clock.proc.pid)
        wait_until(lambda: self.desk.is_viewable(dialog), what="the Alarm Set dialog")
        self.desk.click(dialog, *ALARM_SELECT_SOUND)
        selection = self.desk.wait_for_window(name="^Sound Selection$", pid=clock.proc.pid)
        wait_until(lambda: self.desk.is_viewable(selection), what="the Sound Selection")
        x, y, w, h = clock.geometry()
        menu_command(self.desk, clock, "Exit")
        self.assertEqual(clock.wait_exit(timeout=10), 0, clock.output())
        stored = parse_options(self.app.read("clockopts.fil"))  # written by the close
        self.assertEqual(stored["alarm_on"], 1)
        self.assertEqual((stored["left"], stored["top"]), (x, y))


if __name__ == "__main__":
    unittest.main()
