"""What the end-to-end tests do and look for on the desktop: the program's own windows,
its error reports, a command chosen from the clock's menu, and a stand-in for the
desktop's opener (xdg-open) that records what the program asks it to open."""

import os
import stat
import tempfile

import harness

# The clock's menu, top to bottom.
MENU = ["About", "Help", "Synchronize", "Minimize", "Silent", "Alarm Set", "Exit"]


def program_windows(desk, clock):
    """Visible windows that the program itself made (xdotool's pid search also reports
    windows that carry no pid at all)."""
    ids = desk.run(["xdotool", "search", "--onlyvisible", "--pid", str(clock.proc.pid),
                    "--name", ".*"], check=False).split()
    own = set()
    for w in ids:
        pid = desk.run(["xprop", "-id", w, "_NET_WM_PID"], check=False)
        if pid.strip().endswith("= %d" % clock.proc.pid):
            own.add(int(w))
    return own


def error_boxes(desk, clock):
    """The standard error report: a message box titled with the program's name, as the
    clock window is (whose role tells it apart)."""
    out = desk.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(clock.proc.pid),
                    "--name", "^Brinlow$"], check=False)
    return [int(w) for w in out.split() if desk.window_role(w) != "ClockForm"]


def reported(clock):
    """The error reports the program made, in order: each also goes to its standard error
    output as a line "brinlow: TEXT", continued on the lines that follow it."""
    reports = []
    for line in clock.output().splitlines():
        if line.startswith("brinlow: "):
            reports.append(line[len("brinlow: "):])
        elif reports and not line.startswith(("QStandardPaths", "qt.", "This plugin")):
            reports[-1] += "\n" + line
    return reports


def menu_command(desk, clock, caption):
    """Opens the menu with a right click on the clock and clicks one of its items. The
    items are of one height and the menu has no separators, so the n-th item's middle is
    at (n + 1/2) sevenths of the menu's height."""
    before = program_windows(desk, clock)
    x, y, w, h = clock.geometry()
    desk.click(clock.window, w // 2, h // 2, button=3)
    menu = harness.wait_until(lambda: program_windows(desk, clock) - before, what="the clock's menu").pop()
    harness.wait_until(lambda: desk.is_viewable(menu), what="the menu to be mapped")
    mx, my, mw, mh = desk.geometry(menu)
    desk.click(menu, mw // 2, int(mh * (MENU.index(caption) + 0.5) / len(MENU)))


class RecordingOpener:
    """A folder holding an 'xdg-open' that writes each call's arguments as one line to a
    log; put first on the program's PATH, it receives every address and file the program
    opens through the desktop."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="brinlow-opener-")
        self.bin = os.path.join(self._tmp.name, "bin")
        self.log = os.path.join(self._tmp.name, "opened.log")
        os.mkdir(self.bin)
        script = os.path.join(self.bin, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.log)
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def env(self, base):
        return {"PATH": self.bin + os.pathsep + base.get("PATH", "/usr/bin:/bin")}

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_opened(self, count, timeout=10):
        return harness.wait_until(lambda: len(self.opened()) >= count and self.opened(), timeout=timeout,
                                  what="%d call(s) of xdg-open" % count)

    def cleanup(self):
        self._tmp.cleanup()


def file_of(url):
    """The local path of a file: URL, or the argument itself when it is a plain path."""
    from urllib.parse import unquote, urlparse
    parsed = urlparse(url)
    return unquote(parsed.path) if parsed.scheme == "file" else url
