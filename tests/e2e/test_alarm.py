"""The alarm as a user meets it: set for 07:15 and on, the clock started at 07:14:58
rings in the alarm minute, quietly at first and louder check by check, wakes the screen,
and falls silent on a key press at the clock; it does not ring again that minute. On each
desktop's screen saver services (mocks on the private session bus) it keeps the screen
from blanking while it rings, wakes it through what is there, and lets it blank again
when it is silenced or the program ends."""

import os
import re
import tempfile
import time
import unittest

import audio
from harness import AppCopy, Desktop, options_record, read_text, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ALARM_TIME = 7 / 24 + 15 / 1440  # 07:15 as a day fraction
FULL = 30000  # the test alarm sound's amplitude


def write_alarm_sound(path):
    """A test alarm sound: one steady tone near full scale, so its captured level is the
    playback volume itself."""
    audio.tone_wav(path, 440, 4.0, amplitude=FULL / 32767)


def volume_steps(played):
    """The successive levels of a steady tone whose volume changes in steps: the peaks of
    half-second windows, a level that lasts several windows taken once. Where a check
    falls in the sound does not matter."""
    levels = []
    for window in audio.windows(played, 0.5):
        level = audio.peak(window)
        if not levels and level < 0.05 * FULL:
            continue  # the device's first, silent block
        if not levels or abs(level - levels[-1]) > 0.02 * FULL:
            levels.append(level)
    return levels


def quiet_for(seconds, heard):
    """True when `heard()` stays the same for the given time: the alarm checks of that
    span run without starting a sound. Fails at the first change."""
    before = heard()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if heard() != before:
            return False
        time.sleep(0.1)
    return True


class AlarmRings(unittest.TestCase):
    def test_alarm_rises_wakes_the_screen_and_stops_on_a_key(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = audio.PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop(session_bus=True) as desk:
            saver_calls = desk.start_mock(os.path.join(HERE, "screensaver_template.py"),
                                          "org.freedesktop.ScreenSaver")
            app = AppCopy()
            self.addCleanup(app.cleanup)
            write_alarm_sound(app.path("alarm.wav"))
            app.write("clockopts.fil", options_record(alarm_time=ALARM_TIME, alarm_on=1,
                                                      sound=app.path("alarm.wav").encode()))
            clock = desk.start(app, faketime="2026-01-01 07:14:58",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})

            # The alarm starts at the first check in 07:15 and rises at every check (one
            # every fourth tick): its first three levels.
            levels = wait_until(lambda: (lambda l: l if len(l) >= 3 else None)(
                volume_steps(capture.left_channel())), timeout=40, what="three checks of the alarm")
            # 20 % of full scale at first, then 30 %, 40 % ...
            self.assertAlmostEqual(levels[0] / FULL, 0.2, delta=0.07)
            self.assertLess(levels[0], levels[1])
            self.assertLess(levels[1], levels[2])

            # Stage 2 woke the screen through the desktop's screen saver service.
            wait_until(lambda: "SetActive False" in open(saver_calls).read(), what="the wake-up")
            self.assertIn("SimulateUserActivity", open(saver_calls).read())

            # A key press on the clock silences it: the player closes its output.
            desk.key(clock.window, "space")
            wait_until(lambda: all(play[2] is not None for play in capture.take()), what="the alarm to stop")
            plays = len(capture.take())
            # More checks within the alarm minute start nothing.
            self.assertTrue(quiet_for(6.0, lambda: len(capture.take())), "the alarm rang again")
            self.assertEqual(len(capture.take()), plays)
            self.assertTrue(clock.running())


SAVER = ("screensaver_template.py", "org.freedesktop.ScreenSaver")
GNOME_SAVER = ("gnome_screensaver_template.py", "org.gnome.ScreenSaver")
GNOME_SESSION = ("gnome_session_template.py", "org.gnome.SessionManager")
REASON = '"Brinlow" "The alarm is ringing"'

# What each desktop offers, and what the ringing alarm must ask of it: (bus name, call as
# the mock logs it). The mocks' first cookies are 41 (screen saver) and 71 (session).
DESKTOPS = [
    {"name": "KDE Plasma and Xfce",
     "mocks": [SAVER + ({"desktop": "kde"},)],
     "inhibit": ("org.freedesktop.ScreenSaver", "Inhibit " + REASON),
     "wake": [("org.freedesktop.ScreenSaver", "SetActive False"),
              ("org.freedesktop.ScreenSaver", "SimulateUserActivity")],
     "release": ("org.freedesktop.ScreenSaver", "UnInhibit 41")},
    {"name": "GNOME with its settings daemon",
     "mocks": [GNOME_SAVER + ({},), GNOME_SESSION + ({},), SAVER + ({"desktop": "gnome"},)],
     "inhibit": ("org.freedesktop.ScreenSaver", "Inhibit " + REASON),
     "wake": [("org.gnome.ScreenSaver", "SetActive False")],
     "release": ("org.freedesktop.ScreenSaver", "UnInhibit 41")},
    {"name": "GNOME Shell without the settings daemon",
     "mocks": [GNOME_SAVER + ({},), GNOME_SESSION + ({},)],
     "inhibit": ("org.gnome.SessionManager", 'Inhibit "Brinlow" 0 "The alarm is ringing" 8'),
     "wake": [("org.gnome.ScreenSaver", "SetActive False")],
     "release": ("org.gnome.SessionManager", "Uninhibit 71")},
]


class AlarmOnEachDesktop(unittest.TestCase):
    def ring(self, desk, desktop):
        """Starts the desktop's mocks and the clock one check before its alarm; returns
        the clock and the mocks' call logs by bus name, once the alarm keeps the screen
        awake."""
        logs = {}
        for template, bus_name, parameters in desktop["mocks"]:
            logs[bus_name] = desk.start_mock(os.path.join(HERE, template), bus_name, parameters=parameters)
        self.logs = logs
        app = AppCopy()
        self.addCleanup(app.cleanup)
        app.write("clockopts.fil", options_record(alarm_time=ALARM_TIME, alarm_on=1))
        clock = desk.start(app, faketime="2026-01-01 07:14:58")
        wait_until(lambda: self.called(*desktop["inhibit"]), timeout=20, what="the inhibition")
        return clock

    def called(self, bus_name, call):
        """How many times the mock of bus_name logged the call (with exactly these arguments)."""
        if not os.path.exists(self.logs[bus_name]):
            return 0
        pattern = re.compile(r"^\S+ " + re.escape(call) + "$", re.M)
        return len(pattern.findall(read_text(self.logs[bus_name])))

    def test_the_alarm_keeps_the_screen_awake_wakes_it_and_lets_it_sleep_when_silenced(self):
        for desktop in DESKTOPS:
            with self.subTest(desktop["name"]), Desktop(session_bus=True) as desk:
                clock = self.ring(desk, desktop)
                for bus_name, call in desktop["wake"]:
                    wait_until(lambda: self.called(bus_name, call), timeout=15, what=call + " on " + bus_name)
                self.assertEqual(self.called(*desktop["inhibit"]), 1, "one inhibition for the whole ringing")
                self.assertEqual(self.called(*desktop["release"]), 0, "released while it rings")

                desk.key(clock.window, "space")
                wait_until(lambda: self.called(*desktop["release"]), what="the release on silencing")
                # Nothing else is inhibited anywhere.
                for bus_name in self.logs:
                    self.assertNotIn("nhibit", read_text(self.logs[bus_name]).replace(
                        desktop["inhibit"][1], "").replace(desktop["release"][1], ""), bus_name)
                self.assertTrue(clock.running())

    def test_on_a_wayland_session_the_x_servers_reset_does_not_count_as_woken(self):
        # GNOME's proxy without the shell's screen saver behind it: nothing on the bus can
        # wake the screen, and the X server's reset reaches only XWayland, so nothing took
        # the request and it is asked again, a hundred times. On X11 the reset takes it.
        desktop = {"mocks": [SAVER + ({"desktop": "gnome"},)],
                   "inhibit": ("org.freedesktop.ScreenSaver", "Inhibit " + REASON)}
        for session, asked in (({"XDG_SESSION_TYPE": "wayland"}, 101), ({"XDG_SESSION_TYPE": "x11"}, 1)):
            with self.subTest(session), Desktop(session_bus=True) as desk:
                desk.env.update(session)
                self.ring(desk, desktop)
                wait_until(lambda: self.called("org.freedesktop.ScreenSaver", "SetActive False") >= asked,
                           timeout=30, what="%d wake requests" % asked)
                self.assertTrue(quiet_for(2.0, lambda: self.called("org.freedesktop.ScreenSaver", "SetActive False")),
                                "asked again after %d" % asked)

    def test_a_program_closed_while_the_alarm_rings_lets_the_screen_sleep(self):
        desktop = DESKTOPS[0]
        with Desktop(session_bus=True) as desk:
            clock = self.ring(desk, desktop)
            # The window manager's close (openbox: Alt+F4) reaches no key handler of the clock.
            desk.xdotool("windowactivate", "--sync", clock.window)
            desk.xdotool("key", "alt+F4")
            # Generous: the mocks answer the program's calls on its way out, and on a busy
            # machine python answers slowly.
            self.assertEqual(clock.wait_exit(timeout=30), 0)
            self.assertEqual(self.called(*desktop["release"]), 1)


if __name__ == "__main__":
    unittest.main()
