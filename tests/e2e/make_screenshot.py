"""Makes the README's screenshot of the clock: the built program on the test desktop at
a fixed time, cut out with a transparent surround.

    /usr/bin/python3 tests/e2e/make_screenshot.py [OUT.png]    (default docs/screenshot.png)
"""

import os
import sys
import time

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "docs", "screenshot.png"))
SHOWN_TIME = "2026-06-21 10:08:30"  # hands well apart, as on a catalogue clock
MARGIN = 6


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    app = harness.AppCopy()
    try:
        with harness.Desktop(tray=False) as desk:
            clock = desk.start(app, faketime=SHOWN_TIME)
            time.sleep(2.5)  # a couple of ticks: the hands are drawn at the time shown
            x, y, w, h = clock.geometry()
            shot = desk.screenshot()
            left, top = max(0, x - MARGIN), max(0, y - MARGIN)
            width = min(desk.width, x + w + MARGIN) - left
            height = min(desk.height, y + h + MARGIN) - top
            # The desktop round the clock's outline is black: flood it away from the
            # corners, which leaves the black hands inside the outline alone.
            corners = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)]
            fill = []
            for cx, cy in corners:
                fill += ["-draw", "color %d,%d floodfill" % (cx, cy)]
            desk.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                      "-alpha", "set", "-fill", "none", "-fuzz", "0"] + fill + ["-strip", out])
    finally:
        app.cleanup()
    print(out)


if __name__ == "__main__":
    main()
