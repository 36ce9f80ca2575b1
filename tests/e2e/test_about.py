"""The About box on a real desktop: shown from the clock's menu, closed by its buttons,
and its "Visit Site", like the menu's "Help", handed to the desktop's opener."""

import os
import unittest

import harness
from desktop_actions import RecordingOpener, file_of, menu_command

ABOUT_PLACE = (384, 159, 288, 230)
BLUE = (0, 0, 255)
# Points of the box, relative to its window.
CLOSE_BUTTON = (194 + 23, 190 + 10)
VISIT_BUTTON = (65 + 37, 191 + 10)
ADDRESS_LABEL = (67 + 40, 166 + 11)


class AboutBox(unittest.TestCase):
    def setUp(self):
        self.desk = harness.Desktop()
        self.desk.__enter__()
        self.addCleanup(self.desk.close)
        self.app = harness.AppCopy()
        self.addCleanup(self.app.cleanup)
        self.opener = RecordingOpener()
        self.addCleanup(self.opener.cleanup)
        self.clock = self.desk.start(self.app, env=self.opener.env(self.desk.env))

    def about_window(self):
        return self.desk.wait_for_window(name="^About Brinlow$")

    def wait_hidden(self, window):
        harness.wait_until(lambda: not self.desk.is_viewable(window), what="the About box to close")

    def test_about_shows_the_box_and_close_hides_it_until_the_next_about(self):
        menu_command(self.desk, self.clock, "About")
        box = self.about_window()
        harness.wait_until(lambda: self.desk.is_viewable(box), what="the About box to show")
        self.assertEqual(self.desk.geometry(box), ABOUT_PLACE)

        x, y = ABOUT_PLACE[:2]
        shot = self.desk.screenshot()
        self.assertEqual(self.desk.pixel(x + 5, y + 115, shot), BLUE)          # the ground
        self.assertGreater(min(self.desk.pixel(x + 14, y + 12, shot)), 240)  # the picture's white edge
        self.assertNotEqual(self.desk.pixel(x + 1, y + 1, shot), BLUE)       # a rounded-off corner

        self.desk.click(box, *CLOSE_BUTTON)
        self.wait_hidden(box)
        self.assertEqual(self.opener.opened(), [])

        menu_command(self.desk, self.clock, "About")
        harness.wait_until(lambda: self.desk.is_viewable(box), what="the same About box again")
        self.assertEqual(self.about_window(), box)
        self.assertTrue(self.clock.running())

    def test_visit_site_and_the_address_open_the_web_site_and_hide_the_box(self):
        for n, (what, point) in enumerate((("Visit Site", VISIT_BUTTON), ("the address", ADDRESS_LABEL)), 1):
            with self.subTest(what):
                menu_command(self.desk, self.clock, "About")
                box = self.about_window()
                harness.wait_until(lambda: self.desk.is_viewable(box), what="the About box to show")
                self.desk.click(box, *point)
                # The build sets no site: the help page beside the program stands in.
                self.assertEqual(os.path.realpath(file_of(self.opener.wait_opened(n)[-1])),
                                 os.path.realpath(self.app.path("help/index.html")))
                self.wait_hidden(box)

    def test_help_opens_the_help_page_in_the_program_folder(self):
        menu_command(self.desk, self.clock, "Help")
        opened = self.opener.wait_opened(1)
        self.assertEqual(len(opened), 1)
        self.assertEqual(os.path.realpath(file_of(opened[0])),
                         os.path.realpath(self.app.path("help/index.html")))


if __name__ == "__main__":
    unittest.main()
