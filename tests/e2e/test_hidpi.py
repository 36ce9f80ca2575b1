"""The clock on a screen at twice the scale (QT_SCALE_FACTOR=2): the window is 492 x 450
device pixels at the top right, against a panel at the top at every scale, cut to its
outline with the picture drawn at twice the scale filling it (no pixel of the window
shows between the cut and the picture), the dial that picture's own pixels rather than
the ordinary one enlarged, the hands drawn at the screen's own resolution, the tray icon
in an XEmbed tray as sharp as at the ordinary scale, and a StatusNotifierItem host
offered a picture drawn at 64 x 64 for its larger icons rather than one scaled up; and
the dialogs, which now overlap the clock, stay above it. The clock's stored place is the
same spot on the screen at every scale: stored at twice the scale and read at the
ordinary one, and back."""

import os
import re
import statistics
import struct
import subprocess
import unittest

from desktop_actions import menu_command
from harness import SCREEN_W, AppCopy, Desktop, options_record, parse_options, read_text, wait_until

BUILD_DIR = os.environ.get("BRINLOW_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
SCALE = 2
WIDTH, HEIGHT = 246, 225           # the window at the ordinary scale
NAVY = (0, 0, 128)                 # the window's own colour: it shows where the picture does not
FACE = (36, 39)                    # the face's place in the window
CENTRE = (87, 73)                  # the hands' pivot in the face
RIM = (123, 9)                     # a point on the clock case outside the face, at the ordinary scale
BLACK = (0, 0, 0)
PICTURE = os.path.join(BUILD_DIR, "generated", "clock.png")
LARGE_PICTURE = os.path.join(BUILD_DIR, "generated", "clock@2x.png")  # drawn at twice the scale
DIAL_CENTRE, DIAL_RADIUS = (123.5, 112.5), 77  # in the picture, at the ordinary scale
ABOUT_OK = (194 + 23, 190 + 10)  # the middle of the About box's OK button
PANEL_HEIGHT = 30
TOP_PANEL = """
panel_items = TS
panel_position = top center horizontal
panel_size = 100%% %d
panel_background_id = 0
taskbar_mode = single_desktop
systray_padding = 2 2 2
systray_icon_size = 22
strut_policy = follow_size
""" % PANEL_HEIGHT


def raw_rgb(desk, image, x, y, w, h):
    """[(r, g, b)] rows of a part of an image file."""
    data = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                           "rgb:-"], env=desk.env, capture_output=True, check=True).stdout
    pixels = [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]
    return [pixels[row * w:(row + 1) * w] for row in range(h)]


def outline(path):
    """The rectangles of a clock.msk: a 4-byte length, then region data (a 32-byte
    header whose third field counts the rectangles, then left, top, right, bottom each)."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 4 + 8)[0]
    return [struct.unpack_from("<4i", data, 4 + 32 + 16 * i) for i in range(count)]


def close_enough(a, b, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class AtTwiceTheScale(unittest.TestCase):
    def start(self, desk, scale, faketime="2026-01-01 03:00:30"):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        clock = desk.start(app, faketime=faketime, env={"QT_SCALE_FACTOR": str(scale)})
        wait_until(lambda: clock.geometry()[:2] != (0, 0), what="the window placed")
        # The first paint: the hour hand, at three, is on the screen.
        x, y = clock.geometry()[:2]
        hand = (x + (FACE[0] + CENTRE[0] + 32) * scale, y + (FACE[1] + CENTRE[1]) * scale)
        wait_until(lambda: desk.pixel(*hand) == BLACK, what="the first paint")
        return app, clock

    def test_window_outline_and_hands_at_twice_the_scale(self):
        with Desktop(session_bus=True) as desk:
            before = desk.screenshot()
            app, clock = self.start(desk, SCALE)
            x, y, w, h = clock.geometry()
            self.assertEqual((w, h), (WIDTH * SCALE, HEIGHT * SCALE))
            self.assertEqual((x + w, y), (SCREEN_W - SCALE, SCALE), "top right, one scaled pixel in")
            shot = desk.screenshot()
            now = raw_rgb(desk, shot, x, y, w, h)
            desktop = raw_rgb(desk, before, x, y, w, h)
            picture = raw_rgb(desk, LARGE_PICTURE, 0, 0, 246 * SCALE, 224 * SCALE)
            rects = outline(app.path("clock.msk"))

            # Every device pixel: outside the outline (scaled) the desktop, inside it the
            # picture's, never the window's own colour; along the cut the picture's exactly.
            inside = [[False] * WIDTH for _ in range(HEIGHT)]
            for left, top, right, bottom in rects:
                for row in range(top, bottom):
                    for col in range(left, right):
                        inside[row][col] = True
            edge = lambda c, r: inside[r][c] and not all(
                0 <= r + dr < HEIGHT and 0 <= c + dc < WIDTH and inside[r + dr][c + dc]
                for dr in (-1, 0, 1) for dc in (-1, 0, 1))
            wrong = []
            for dy in range(h):
                for dx in range(w):
                    col, row = dx // SCALE, dy // SCALE
                    pixel = now[dy][dx]
                    if not inside[row][col]:
                        if pixel != desktop[dy][dx]:
                            wrong.append(("desktop", dx, dy, pixel))
                    elif close_enough(pixel, NAVY, 16):
                        wrong.append(("gap", dx, dy, pixel))
                    elif edge(col, row) and not close_enough(pixel, picture[dy][dx]):
                        wrong.append(("cut", dx, dy, pixel, picture[dy][dx]))
            self.assertEqual(wrong[:10], [], "%d device pixels wrong" % len(wrong))
            # The outline's corners: the scaled cut of the first and last rows.
            first, last = min(rects, key=lambda r: (r[1], r[0])), max(rects, key=lambda r: (r[3], r[0]))
            for left, top, right, bottom in (first, last):
                for dx in (left * SCALE - 1, right * SCALE):
                    for dy in (top * SCALE, bottom * SCALE - 1):
                        self.assertEqual(now[dy][dx], desktop[dy][dx], "beside the cut at %d,%d" % (dx, dy))
                for dx in (left * SCALE, right * SCALE - 1):
                    self.assertFalse(close_enough(now[top * SCALE][dx], NAVY, 16), "in the cut at %d" % dx)

            # At 03:00:30 the hour hand points at three, the minute hand at twelve, the
            # second hand down and away from both. The hands are drawn at the screen's
            # resolution: five and three pixels wide become ten and six device pixels,
            # each pixel across them black or the picture's, no blur between.
            cx, cy = (FACE[0] + CENTRE[0]) * SCALE, (FACE[1] + CENTRE[1]) * SCALE
            hour = [(cx + along, cy + across) for along in (44, 64, 84) for across in range(-3, 4)]
            minute = [(cx + across, cy - along) for along in (74, 84, 110) for across in range(-2, 3)]
            for px, py in hour + minute:
                self.assertEqual(now[py][px], BLACK, "hand pixel %d,%d" % (px, py))
            for along in (44, 64, 84):
                across = [now[cy + d][cx + along] for d in range(-12, 13)]
                black = [p == BLACK for p in across]
                self.assertIn(sum(black), (9, 10, 11), across)
                for d, p in zip(range(-12, 13), across):
                    if p != BLACK:
                        self.assertTrue(close_enough(p, picture[cy + d][cx + along], 24),
                                        "blurred hour hand at %d,%d: %s" % (cx + along, cy + d, p))
            for px, py in ((cx - 8, cy - 84), (cx + 8, cy - 84), (cx + 44, cy - 12), (cx + 44, cy + 12)):
                self.assertTrue(close_enough(now[py][px], picture[py][px], 24),
                                "beside the hands at %d,%d" % (px, py))

    def test_the_dial_is_the_picture_drawn_at_twice_the_scale_and_the_second_hand_steps_by_its_pixels(self):
        with Desktop(session_bus=True) as desk:
            app, clock = self.start(desk, SCALE, faketime="2026-01-01 03:00:31")
            x, y, w, h = clock.geometry()
            large = raw_rgb(desk, LARGE_PICTURE, 0, 0, 246 * SCALE, 224 * SCALE)
            ordinary = raw_rgb(desk, PICTURE, 0, 0, 246, 224)
            # The edges of the dial: where the larger picture changes sharply (numerals,
            # ticks, rings); the ordinary picture enlarged is soft there.
            dial = [(dx, dy) for dy in range(1, 224 * SCALE - 1) for dx in range(1, 246 * SCALE - 1)
                    if (dx / SCALE - DIAL_CENTRE[0]) ** 2 + (dy / SCALE - DIAL_CENTRE[1]) ** 2 < (DIAL_RADIUS - 1) ** 2]
            sharp = lambda p, q: max(abs(a - b) for a, b in zip(p, q)) > 80
            edges = [(dx, dy) for dx, dy in dial
                     if sharp(large[dy][dx], large[dy][dx + 1]) or sharp(large[dy][dx], large[dy + 1][dx])]
            self.assertGreater(len(edges), 2000)
            enlarged = sum(not close_enough(ordinary[dy // SCALE][dx // SCALE], large[dy][dx], 12) for dx, dy in edges)
            self.assertGreater(enlarged, len(edges) // 3, "the fixture: the ordinary picture enlarged is the larger one")

            # The second hand, once it points at a slant: the pixels of the dial, away from
            # the hub and the other two hands (at three and twelve), unlike the picture's.
            cx, cy = (FACE[0] + CENTRE[0]) * SCALE, (FACE[1] + CENTRE[1]) * SCALE

            def second_hand():
                now = raw_rgb(desk, desk.screenshot(), x, y, w, h)
                hand = {(dx, dy) for dx, dy in dial
                        if 40 ** 2 < (dx - cx) ** 2 + (dy - cy) ** 2 < 120 ** 2
                        and not (abs(dy - cy) < 16 and dx > cx) and not (abs(dx - cx) < 16 and dy < cy)
                        and not close_enough(now[dy][dx], large[dy][dx], 40)}
                xs, ys = [p[0] for p in hand], [p[1] for p in hand]
                slanted = hand and max(xs) - min(xs) > 30 and max(ys) - min(ys) > 30
                return slanted and (now, hand)
            now, hand = wait_until(second_hand, timeout=30, interval=0.5, what="the second hand at a slant")

            wrong = [(dx, dy) for dx, dy in edges
                     if (dx, dy) not in hand and not close_enough(now[dy][dx], large[dy][dx], 12)]
            # The minute and hour hands and the hub lie over a few of the edges.
            self.assertLess(len(wrong), len(edges) // 20, "edges of the dial unlike the larger picture: %s" % wrong[:10])

            # Drawn in the screen's pixels: its runs step by one device pixel, not by the
            # 2 x 2 squares of the ordinary scale enlarged, two pixels across.
            rows, columns = {}, {}
            for dx, dy in hand:
                rows.setdefault(dy, set()).add(dx)
                columns.setdefault(dx, set()).add(dy)
            squares = all(rows.get(r - r % 2) == rows.get(r - r % 2 + 1) for r in rows) and \
                all(columns.get(c - c % 2) == columns.get(c - c % 2 + 1) for c in columns)
            self.assertFalse(squares, "the second hand is drawn in 2 x 2 squares")
            across = min(statistics.median(len(v) for v in rows.values()),
                         statistics.median(len(v) for v in columns.values()))
            self.assertLessEqual(across, 3, "the second hand's thickness")

    def test_the_clock_opens_against_a_panel_at_the_top_at_every_scale(self):
        for scale in (1, SCALE):
            with self.subTest(scale=scale), Desktop(session_bus=True, tray=False) as desk:
                conf = os.path.join(desk.tmp, "top-panel.rc")
                with open(conf, "w") as f:
                    f.write(TOP_PANEL)
                log = os.path.join(desk.tmp, "top-panel.log")
                with open(log, "w") as out:
                    desk.procs.start(["tint2", "-c", conf], env=desk.env, stdout=out, stderr=subprocess.STDOUT)
                wait_until(lambda: "systray window" in read_text(log), timeout=15, what="tint2's panel")
                app, clock = self.start(desk, scale)
                x, y, w, h = clock.geometry()
                self.assertEqual((x + w, y), (SCREEN_W - scale, PANEL_HEIGHT + scale),
                                 "top right, one scaled pixel in from the screen's edge and from the panel")

    def test_a_place_stored_at_one_scale_is_the_same_spot_on_the_screen_at_the_other(self):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        app.write("clockopts.fil", options_record(left=700, top=300))

        def run(scale, then=None):
            """Starts the clock at a scale, returns its place on the screen (device pixels)
            after `then`, and what its Exit stored."""
            with Desktop(session_bus=True, tray=False) as desk:
                clock = desk.start(app, env={"QT_SCALE_FACTOR": str(scale)})
                if then:
                    then(desk, clock)
                place = clock.geometry()[:2]
                menu_command(desk, clock, "Exit")
                self.assertEqual(clock.wait_exit(timeout=20), 0, clock.output())
                stored = parse_options(app.read("clockopts.fil"))
                return place, (stored["left"], stored["top"])

        # At twice the scale the place is read in the screen's pixels, not in the scaled
        # ones (700 of them would lie beyond the 640 the screen has), and stored so.
        self.assertEqual(run(SCALE), ((700, 300), (700, 300)))
        # The same spot at the ordinary scale; moved there, the new place stored as it is.
        def move(desk, clock):
            x, y = clock.geometry()[:2]
            desk.drag((x + RIM[0], y + RIM[1]), (x + RIM[0] - 300, y + RIM[1] - 150))
            wait_until(lambda: clock.geometry()[:2] != (x, y), what="the clock moved")
        place, stored = run(1, then=move)
        self.assertEqual(place, stored)
        self.assertNotEqual(place, (700, 300))
        # Back at twice the scale: that spot, to the device pixel that a scaled pixel
        # starting there has.
        again, _ = run(SCALE)
        self.assertEqual(again, (place[0] - place[0] % SCALE, place[1] - place[1] % SCALE))

    def test_the_dialogs_stay_above_the_clock(self):
        # At twice the scale the clock covers much of the screen, and the dialogs open over
        # it. The right click that opens the menu raises the clock over every other window,
        # so the clock would then lie over Alarm Set while About is open, and after.
        with Desktop(session_bus=True) as desk:
            app, clock = self.start(desk, SCALE)
            stacking = lambda: [int(w, 16) for w in re.findall(r"0x[0-9a-f]+",
                                                                  desk.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]))]
            menu_command(desk, clock, "Alarm Set")
            alarm = desk.wait_for_window(name="^Alarm Set$")
            wait_until(lambda: desk.is_viewable(alarm), what="Alarm Set to show")
            menu_command(desk, clock, "About")
            about = desk.wait_for_window(name="^About Brinlow$")
            wait_until(lambda: desk.is_viewable(about), what="About to show")
            wait_until(lambda: stacking().index(alarm) > stacking().index(clock.window), timeout=5,
                       what="Alarm Set above the clock while About is open")
            desk.click(about, *[c * SCALE for c in ABOUT_OK])
            wait_until(lambda: not desk.is_viewable(about), what="About to close")
            self.assertGreater(stacking().index(alarm), stacking().index(clock.window),
                               "Alarm Set lies under the clock")

    def tray_icon(self, scale):
        with Desktop(session_bus=True) as desk:
            self.start(desk, scale)
            icon = wait_until(lambda: desk.tray_icons(), timeout=15, what="the tray icon")[0]
            ix, iy, iw, ih = desk.geometry(icon)
            # Painted: the picture's many colours show.
            wait_until(lambda: len(set(p for row in raw_rgb(desk, desk.screenshot(), ix, iy, iw, ih) for p in row)) > 20,
                       what="the icon painted")
            return raw_rgb(desk, desk.screenshot(), ix, iy, iw, ih)

    def test_the_tray_icon_is_as_sharp_as_at_the_ordinary_scale(self):
        ordinary, scaled = self.tray_icon(1), self.tray_icon(SCALE)
        self.assertEqual((len(scaled), len(scaled[0])), (len(ordinary), len(ordinary[0])))
        difference = [abs(a - b) for row_a, row_b in zip(ordinary, scaled)
                      for pa, pb in zip(row_a, row_b) for a, b in zip(pa, pb)]
        self.assertLess(sum(difference) / len(difference), 8, "the icon drawn at twice the scale differs")

    def test_a_status_notifier_host_is_offered_the_icon_drawn_at_64_pixels(self):
        with Desktop(session_bus=True, tray=False) as desk:
            here = os.path.dirname(os.path.abspath(__file__))
            log = desk.start_mock(os.path.join(here, "status_notifier_watcher_template.py"), "org.kde.StatusNotifierWatcher")
            self.start(desk, SCALE)
            registered = wait_until(lambda: re.search(r'RegisterStatusNotifierItem "([^"]+)"', read_text(log)),
                                    timeout=15, what="the item's registration")
            item = registered.group(1)
            path = "/StatusNotifierItem"
            if "/" in item:  # a service name followed by the item's path
                item, path = item.split("/", 1)[0], "/" + item.split("/", 1)[1]
            reply = desk.run(["dbus-send", "--session", "--print-reply", "--dest=" + item, path,
                              "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem",
                              "string:IconPixmap"])
            pixmaps = {}
            for w, h, data in re.findall(r"int32 (\d+)\s+int32 (\d+)\s+array of bytes \[([^\]]*)\]", reply):
                pixmaps[(int(w), int(h))] = bytes(int(b, 16) for b in data.split())
            self.assertIn((64, 64), pixmaps, "sizes offered: %s" % sorted(pixmaps))
            # ARGB in network byte order, against the picture drawn at that size.
            rgba = subprocess.run(["convert", os.path.join(BUILD_DIR, "generated", "trayicon64.png"), "-depth", "8",
                                   "rgba:-"], capture_output=True, check=True).stdout
            expected = b"".join(rgba[i + 3:i + 4] + rgba[i:i + 3] for i in range(0, len(rgba), 4))
            offered = pixmaps[(64, 64)]
            self.assertEqual(len(offered), len(expected))
            worst = max(abs(a - b) for a, b in zip(offered, expected))
            self.assertLessEqual(worst, 2, "the 64-pixel icon is not the one drawn at that size")


if __name__ == "__main__":
    unittest.main()
