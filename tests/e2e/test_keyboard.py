"""The clock worked with the keyboard alone: from the focused clock, its menu opens with
Shift+F10 and with the Menu key, the arrows and Enter choose "Alarm Set", the alarm's time
is typed into the field that has the focus, Enter closes the dialog (its "Close"), and
when the alarm rings a key at the clock silences it. No pointer moves after the start."""

import tempfile
import unittest

import audio
from desktop_actions import MENU, program_windows
from harness import AppCopy, Desktop, options_record, parse_options, wait_until
from test_alarm import quiet_for, write_alarm_sound

SIX = 6 / 24
ALARM_0715 = 7 / 24 + 15 / 1440


class KeyboardOnly(unittest.TestCase):
    def test_set_the_alarm_and_silence_it_by_keyboard_alone(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = audio.PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop() as desk:
            app = AppCopy()
            self.addCleanup(app.cleanup)
            write_alarm_sound(app.path("alarm.wav"))
            app.write("clockopts.fil", options_record(alarm_time=SIX, alarm_on=1,
                                                      sound=app.path("alarm.wav").encode()))
            clock = desk.start(app, faketime="2026-01-01 07:14:20",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})

            def active():
                out = desk.run(["xdotool", "getactivewindow"], check=False).strip()
                return int(out) if out.isdigit() else None

            before = program_windows(desk, clock)

            def menu_opened():
                return wait_until(lambda: program_windows(desk, clock) - before, what="the clock's menu").pop()

            # The clock has the focus; Shift+F10 opens its menu, and Escape closes it.
            desk.xdotool("windowactivate", "--sync", clock.window)
            wait_until(lambda: active() == clock.window, what="the clock to have the focus")
            desk.xdotool("key", "shift+F10")
            menu = menu_opened()
            desk.xdotool("key", "Escape")
            wait_until(lambda: not desk.is_viewable(menu), what="the menu to close")

            # The Menu key opens it with its first item chosen; the arrows go to "Alarm Set".
            desk.xdotool("key", "Menu")
            menu_opened()
            desk.xdotool("key", *(["Down"] * MENU.index("Alarm Set")), "Return")
            dialog = desk.wait_for_window(name="^Alarm Set$")
            wait_until(lambda: active() == dialog, what="Alarm Set to have the focus")

            # The time field has the focus: the time typed, then Enter for "Close".
            desk.xdotool("key", "0", "7", "1", "5", "Return")
            wait_until(lambda: not desk.is_viewable(dialog), what="Alarm Set to close")
            stored = parse_options(app.read("clockopts.fil"))
            self.assertAlmostEqual(stored["alarm_time"] % 1, ALARM_0715, delta=1e-6)
            self.assertEqual(stored["alarm_on"], 1)

            # It rings at 07:15, and brings the clock to the front with the focus; a key
            # there silences it.
            wait_until(lambda: capture.take(), timeout=90, what="the alarm to ring")
            wait_until(lambda: active() == clock.window, timeout=30, what="the ringing clock to have the focus")
            desk.xdotool("key", "space")
            wait_until(lambda: all(play[2] is not None for play in capture.take()), what="the alarm to stop")
            plays = len(capture.take())
            self.assertTrue(quiet_for(6.0, lambda: len(capture.take())), "the alarm rang again")
            self.assertEqual(len(capture.take()), plays)
            self.assertTrue(clock.running())


if __name__ == "__main__":
    unittest.main()
