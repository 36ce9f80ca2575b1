"""The clock as a screen reader meets it, through the accessibility bus (at-spi2, read with
pyatspi as Orca reads it): the clock window and each dialog are found by their names,
every control in them has a name and a role, and the tree of each is written into the
test's log. The dialogs are then worked by their controls' names alone, never by pixel
positions: the alarm set by typing its time into the field, its sound chosen in Sound
Selection, the alarm switched on and closed; and the alarm is heard ringing. The clock's
name tells the time, and changes once a minute, not with every second."""

import os
import tempfile
import unittest

import audio
from atspi import AccessibilityBus
from harness import AppCopy, Desktop, options_record, parse_options, wait_until
from test_alarm import FULL, volume_steps, write_alarm_sound

SIX = 6 / 24  # the stored alarm time, 06:00, as a day fraction
ALARM_0715 = 7 / 24 + 15 / 1440


class ScreenReaderView(unittest.TestCase):
    def test_every_control_is_named_and_the_dialogs_are_worked_by_name(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = audio.PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop() as desk, AccessibilityBus(desk) as bus:
            app = AppCopy()
            self.addCleanup(app.cleanup)
            sound = app.path("alarm.wav")
            write_alarm_sound(sound)
            # No synchronization may leave the machine: the box unticked, the one server local.
            app.write("timeservers.txt", b"127.0.0.1\n")
            app.write("clockopts.fil", options_record(alarm_time=SIX, alarm_on=0, auto_sync=0))
            clock = desk.start(app, faketime="2026-01-01 07:14:05",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})
            tree = bus.application(clock.proc.pid)

            # The clock window tells the time it shows.
            window = bus.window(tree, "Brinlow, 07:14")
            bus.dump(window, "the clock")
            self.assertEqual(bus.nameless(window), [])
            self.assertEqual(bus.find(window, "frame").name, "Brinlow, 07:14")

            bus.follow_focus()
            bus.follow_names()

            def menu_command(caption):
                """Opens the clock's menu from the keyboard and chooses the item by its name.
                The menu is found as a screen reader finds it: by the item that takes the
                focus when it opens."""
                bus._focused.clear()
                desk.key(clock.window, "Menu")
                menu = bus.wait_focused("menu item").parent
                self.assertEqual(menu.getRoleName(), "popup menu")
                bus.dump(menu, "the clock's menu")
                self.assertEqual(bus.nameless(menu), [])
                bus.press(bus.wait_for(menu, "menu item", caption))
                if bus.showing(menu):
                    desk.xdotool("key", "Escape")  # the menu has the keyboard
                    wait_until(lambda: not bus.showing(menu), what="the menu to close")

            def dialog(name, caption):
                menu_command(caption)
                found = bus.window(tree, name)
                bus.dump(found, name)
                self.assertEqual(bus.nameless(found), [], name)
                return found

            def closed(node):
                wait_until(lambda: not bus.showing(node), what="%r to close" % node.name)

            # About: its title is an internal name; it is told as what it is.
            about = dialog("About Brinlow", "About")
            for text in ("Brinlow", "by Veskard", "Rev 1.07"):
                self.assertIsNotNone(bus.find(about, "label", text), text)
            bus.press(bus.find(about, "push button", "Close"))
            closed(about)

            # Time Synchronization: the box as stored, and "Close".
            sync = dialog("Time Synchronization", "Synchronize")
            box = bus.find(sync, "check box", "Automatically Synchronize")
            self.assertFalse(box.getState().contains(bus.pyatspi.STATE_CHECKED))
            self.assertIsNotNone(bus.find(sync, "push button", "Set PC Time Now"))
            bus.press(bus.find(sync, "push button", "Close"))
            closed(sync)

            # Alarm Set: the time typed into the field found by its name.
            alarm = dialog("Alarm Set", "Alarm Set")
            desk.xdotool("windowactivate", "--sync", desk.wait_for_window(name="^Alarm Set$"))
            field = bus.find(alarm, "spin button", "Alarm time")
            bus.focus(field)
            desk.xdotool("key", "0", "7", "colon", "1", "5")
            wait_until(lambda: bus.text(field) == "07:15", what="the typed time")

            # The sound chosen in Sound Selection, its box found by the label's words.
            bus.press(bus.find(alarm, "push button", "Select Sound"))
            selection = bus.window(tree, "Sound Selection")
            bus.dump(selection, "Sound Selection")
            self.assertEqual(bus.nameless(selection), [])
            path = bus.find(selection, "text", "Select Alarm Sound")
            bus.set_text(path, sound)
            bus.press(bus.find(selection, "push button", "Done"))
            closed(selection)
            self.assertEqual(bus.text(bus.find(alarm, "text", "Alarm sound file")), sound)

            # Switched on: the button says so in its name.
            bus.do(bus.find(alarm, "check box", "Alarm is OFF - Click to turn On"), "Toggle")
            bus.wait_for(alarm, "check box", "Alarm is ON - Click to turn Off")
            bus.press(bus.find(alarm, "push button", "Close"))
            closed(alarm)
            stored = parse_options(app.read("clockopts.fil"))
            self.assertAlmostEqual(stored["alarm_time"] % 1, ALARM_0715, delta=1e-6)
            self.assertEqual(stored["sound"], sound.encode())

            # At 07:15 it rings with the chosen sound, louder check by check, and the
            # clock's name has moved on with the minute.
            levels = wait_until(lambda: (lambda l: l if len(l) >= 2 else None)(
                volume_steps(capture.left_channel())), timeout=120, what="the alarm to ring")
            self.assertLess(levels[0], levels[1])
            self.assertLess(levels[1], FULL * 1.05)
            bus.window(tree, "Brinlow, 07:15, alarm ringing")
            # It was told of the new minute and of the ringing once each, not of every second.
            bus.pump()
            told = [name for role, name in bus.renamed if role == "frame" and name.startswith("Brinlow")]
            self.assertEqual(told[-1:], ["Brinlow, 07:15, alarm ringing"])
            # 07:14 (at the first tick, if after the start), 07:15, and the ringing's
            self.assertLessEqual(len(told), 3, told)


if __name__ == "__main__":
    unittest.main()
