"""The Time Synchronization dialog on the openbox desktop: a tool window that asks the
window manager for no decoration and draws its own small title bar without buttons, a
green client area, standard buttons and a check box whose whole caption shows."""

import os
import unittest

from desktop_actions import menu_command
from harness import AppCopy, Desktop, wait_until

GREEN = (0, 128, 0)
SIZE = (198, 217)
CLIENT = (3, 18)  # the client area's place in the window
# Within the client area: the check box, and a point of the "Set PC Time Now" button's face.
CHECK_BOX = (22, 124, 17)
BUTTON_FACE = (29 + 4, 31 + 12)


class TimeDialog(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(tray=False)
        self.desk.__enter__()
        self.addCleanup(self.desk.close)
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)
        self.clock = self.desk.start(self.app)

    def open_dialog(self):
        menu_command(self.desk, self.clock, "Synchronize")
        dialog = self.desk.wait_for_window(name="^Time Synchronization$", pid=self.clock.proc.pid)
        wait_until(lambda: self.desk.is_viewable(dialog), what="the dialog to be mapped")
        x, y, w, h = self.desk.geometry(dialog)
        # Drawn: its green client area is on the screen.
        wait_until(lambda: self.desk.pixel(x + CLIENT[0] + 8, y + CLIENT[1] + 8) == GREEN, what="the dialog painted")
        return dialog

    def row(self, shot, x0, x1, y):
        """The (r, g, b) of the screen pixels x0 <= x < x1 in row y."""
        out = self.desk.run(["convert", shot, "-crop", "%dx1+%d+%d" % (x1 - x0, x0, y), "+repage",
                             "-depth", "8", "txt:-"])
        pixels = []
        for line in out.splitlines()[1:]:
            values = line.split("(", 1)[1].split(")", 1)[0].split(",")
            pixels.append(tuple(int(float(v)) for v in values[:3]))
        return pixels

    def prop(self, window, name):
        return self.desk.run(["xprop", "-id", str(window), name], check=False)

    def test_no_title_bar_buttons_a_green_client_area_and_standard_controls(self):
        dialog = self.open_dialog()
        x, y, w, h = self.desk.geometry(dialog)
        self.assertEqual((w, h), SIZE)
        # No decoration asked of the window manager, and none added: no buttons of its.
        self.assertRegex(self.prop(dialog, "_MOTIF_WM_HINTS"), r"= 0x2, 0x\w+, 0x0,")
        self.assertIn("= 0, 0, 0, 0", self.prop(dialog, "_NET_FRAME_EXTENTS"))
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", self.prop(dialog, "_NET_WM_WINDOW_TYPE"))

        out = os.environ.get("BRINLOW_SHOT_DIR")
        shot = self.desk.screenshot(os.path.join(out, "time-dialog.png") if out else None)
        cx, cy = x + CLIENT[0], y + CLIENT[1]
        # The title bar is one colour right of its title: no buttons drawn in it.
        bar = self.row(shot, x + 140, x + w - 4, y + 10)
        self.assertEqual(len(set(bar)), 1, bar)
        self.assertNotEqual(bar[0], GREEN)
        # The button's face is the desktop's button colour, not green.
        self.assertNotEqual(self.desk.pixel(cx + BUTTON_FACE[0], cy + BUTTON_FACE[1], shot), GREEN)
        # The check box: its square is light (a standard box), and its white caption ends
        # before the client area does.
        bx, by, bh = CHECK_BOX
        self.assertGreater(min(self.desk.pixel(cx + bx + 6, cy + by + bh // 2, shot)), 200)
        written = set()
        for row_y in range(cy + by + 2, cy + by + bh - 2):
            row = self.row(shot, cx + bx + 16, cx + 192, row_y)
            written |= {i for i, p in enumerate(row) if p != GREEN}
        self.assertTrue(written, "no caption beside the box")
        self.assertLess(cx + bx + 16 + max(written), cx + 192 - 2, "the caption reaches the edge: cut off?")

    def test_the_title_bar_moves_the_dialog(self):
        dialog = self.open_dialog()
        x, y, w, h = self.desk.geometry(dialog)
        self.desk.drag((x + 60, y + 10), (x + 10, y + 60))
        wait_until(lambda: self.desk.geometry(dialog)[:2] == (x - 50, y + 50), what="the dialog to follow")


if __name__ == "__main__":
    unittest.main()
