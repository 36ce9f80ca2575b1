"""The alarm on a real sound server, judged by ear (what the null sink plays, from its
monitor) and by the mixer (ALSA's Master as amixer reads it, and the sink's level as the
server reads it): the master level rises from 40 % to 86 % while the alarm rings through
each of SDL's backends and is back where it was, on both channels, at every end of the
ringing (a key at the clock, SIGTERM as a logout sends it, the session manager's Die);
an alarm silenced, the computer asleep over the night, rings late the next morning; the
autumn night's alarm rings once, not again when the clocks go back.

The clock's time is faked (faketime), the machine's clock is never touched. Shared by
test_alarm_pulseaudio.py and test_alarm_pipewire.py, one server each."""

import calendar
import os
import signal
import tempfile
import time

import audio
from face import FakeWallClock, until
from harness import FAKETIME_LIB, AppCopy, Desktop, options_record, wait_until
from sound_servers import FULL_LEVEL
from test_session_end import SessionManager

ALARM_HZ = 440
FULL = 30000  # the test alarm sound's amplitude
# The user's level before the ringing: the channels differ, so that each is seen going back.
BEFORE = (0.40, 0.36)
RAISES = 4 * 7500  # the ringing's four raising checks, on a scale of 65535


def epoch(text):
    """Seconds since the epoch of a UTC time 'YYYY-MM-DD HH:MM:SS'."""
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def percent(levels):
    return tuple(round(100 * v / FULL_LEVEL) for v in levels)


class AlarmOnMixer:
    """Mixed into a unittest.TestCase with SERVER (a class of sound_servers) and ROWS."""

    SERVER = None
    # (SDL's audio backend, how the ringing ends)
    ROWS = ()
    # SDL's backend for the rows that end with a key
    SDL = None

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(session_bus=True)
        cls.desk.__enter__()
        try:
            cls.server = cls.SERVER(cls.desk)
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="brinlow-mixer-")
        self.addCleanup(self.tmp.cleanup)

    def new_app(self, alarm_time):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        audio.tone_wav(app.path("alarm.wav"), ALARM_HZ, 4.0, amplitude=FULL / 32767)
        app.write("clockopts.fil", options_record(alarm_time=alarm_time, alarm_on=1,
                                                  sound=app.path("alarm.wav").encode()))
        return app

    def start(self, app, sdl, env):
        """The clock, playing through SDL's given backend, and the ear on the sink."""
        self.ear = self.server.listen()
        self.addCleanup(lambda: self.desk.procs.stop(self.ear.proc))
        run_env = self.server.client_env(sdl)
        run_env.update(env)
        clock = self.desk.start(app, env=run_env)
        self.addCleanup(lambda: clock.running() and self.desk.procs.stop(clock.proc))
        return clock

    def before(self):
        """The user's level, set before the clock starts; as the mixer reads it back."""
        self.server.set_level(*BEFORE)
        return self.server.master()

    def assert_level(self, levels, what):
        """ALSA's Master and the server's own reading of the sink both show the levels."""
        self.assertEqual(self.server.master(), levels, what + " (ALSA's Master)")
        self.assertEqual(self.server.sink_level(), levels, what + " (the sink)")

    def heard(self, since=0, seconds=1.0):
        wait_until(lambda: self.ear.tone_seconds(ALARM_HZ, since) >= seconds, timeout=40, interval=0.25,
                   what="the alarm heard on the %s sink\n%s" % (self.server.name, self.clock_said()))

    def silenced_by_key(self, clock):
        self.desk.key(clock.window, "space")
        wait_until(lambda: not self.ear.sounding(ALARM_HZ), timeout=10, interval=0.2, what="the alarm to stop")

    def clock_said(self):
        return getattr(self, "clock", None) and self.clock.output() or ""

    # -- the rows ----------------------------------------------------------------------

    def test_the_level_rises_while_the_alarm_rings_and_is_back_at_every_end(self):
        for sdl, end in self.ROWS:
            with self.subTest(sdl=sdl, end=end):
                self.level_row(sdl, end)

    def level_row(self, sdl, end):
        try:
            self.ring_and_end(sdl, end)
        finally:
            if self.clock and self.clock.running():
                self.desk.procs.stop(self.clock.proc)  # the next row's clock must be the only one

    def ring_and_end(self, sdl, end):
        self.clock = None
        start = self.before()
        raised_percent = percent(v + RAISES for v in start)  # 40 % -> 86 %
        app = self.new_app(7 / 24 + 15 / 1440)
        manager = None
        env = {}
        if end == "Die":
            manager = SessionManager(self.desk)
            self.addCleanup(lambda: (manager.proc.stdin.close(), self.desk.procs.stop(manager.proc)))
            env["SESSION_MANAGER"] = manager.address
        env.update({"FAKETIME": "@2026-01-01 07:14:58", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                    "FAKETIME_NO_CACHE": "1", "LD_PRELOAD": FAKETIME_LIB,
                    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"})
        clock = self.clock = self.start(app, sdl, env)
        if manager:
            wait_until(lambda: manager.count("save-yourself-done"), what="the clock to join the session")

        self.heard()
        first = audio.peak(self.ear.left()[-audio.RATE // 2:])
        # The ringing's raising checks: four steps on each channel, the last leaving 86 %.
        wait_until(lambda: percent(self.server.master()) == raised_percent, timeout=60, interval=0.25,
                   what="the master level raised to %s %%, it is %s %%\n%s" % (
                       raised_percent, percent(self.server.master()), clock.output()))
        raised = self.server.master()
        self.assertEqual(self.server.sink_level(), raised)
        wait_until(lambda: self.ear.sounding(ALARM_HZ), timeout=10, what="the raised alarm heard")
        self.assertGreater(audio.peak(self.ear.left()[-audio.RATE // 2:]), 2 * first, "the raised alarm is louder")

        if end == "key":
            self.silenced_by_key(clock)
            wait_until(lambda: self.server.master() == start, timeout=10,
                       what="the level back at %s, it is %s" % (start, self.server.master()))
            self.assertTrue(clock.running())
            self.desk.procs.stop(clock.proc)
        else:
            if end == "SIGTERM":
                os.kill(clock.proc.pid, signal.SIGTERM)
            else:
                manager.log_out()
                manager.send("die")
            self.assertEqual(clock.wait_exit(timeout=15), 0, clock.output())
        # Whatever ended the ringing, the level is the user's again on both channels.
        self.assert_level(start, "the level after the ringing ended by %s" % end)

    def test_silenced_asleep_over_the_night_it_rings_late_the_next_morning(self):
        start = self.before()
        app = self.new_app(7 / 24 + 15 / 1440)
        wall = FakeWallClock(self.tmp.name, epoch("2026-01-01 07:14:58"))
        clock = self.clock = self.start(app, self.SDL, wall.env(FAKETIME_LIB))
        self.heard()
        self.silenced_by_key(clock)
        self.assert_level(start, "the level after the silencing")

        # Asleep: the process stands still while the night passes; it wakes at 07:45 the
        # next morning, half an hour after that day's alarm minute.
        mark = self.ear.mark()
        os.kill(clock.proc.pid, signal.SIGSTOP)
        wall.set_offset(epoch("2026-01-02 07:45:00") - time.time())
        os.kill(clock.proc.pid, signal.SIGCONT)
        self.heard(since=mark)
        self.silenced_by_key(clock)
        self.assert_level(start, "the level after the late alarm's silencing")
        self.assertTrue(clock.running(), clock.output())

    def test_the_autumn_nights_alarm_rings_once(self):
        # Europe/Berlin, 2026-10-25: 02:30 CEST is 00:30 UTC; at 03:00 CEST the clocks go
        # back to 02:00 CET, and 02:30 CET is 01:30 UTC.
        start = self.before()
        app = self.new_app(2.5 / 24)
        wall = FakeWallClock(self.tmp.name, epoch("2026-10-25 00:29:58"))
        env = wall.env(FAKETIME_LIB)
        env["TZ"] = "Europe/Berlin"
        clock = self.clock = self.start(app, self.SDL, env)
        self.heard()
        self.silenced_by_key(clock)

        # Awake through the change, running as long as a clock must to forget anything it
        # counts in checks (over 60 of them): from 02:55:40 CEST on across 03:00 CEST, which
        # is 02:00 CET, then on to just before 02:30 CET (no alarm minute lies between).
        wall.set_offset(epoch("2026-10-25 00:55:40") - time.time())
        until(time.time() + (epoch("2026-10-25 01:00:00") - epoch("2026-10-25 00:55:40")))
        mark = self.ear.mark()
        wall.set_offset(epoch("2026-10-25 01:29:56") - time.time())
        # Through the first twenty seconds of 02:30 CET: five checks in the alarm minute.
        until(time.time() + 24)
        self.assertEqual(self.ear.tone_seconds(ALARM_HZ, since=mark), 0.0,
                         "the alarm rang again at 02:30 CET\n" + clock.output())
        self.assertTrue(clock.running(), clock.output())
        self.assert_level(start, "the level after the night")
