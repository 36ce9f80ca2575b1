"""The screen reader Orca on a test's desktop, judged by what it says.

Orca runs on the desktop's private session bus and the accessibility bus the test started
(atspi.AccessibilityBus), with a home and XDG folders of its own, and writes every line it
would speak into its debug file as "SPEECH OUTPUT: '...'", whether or not a speech server
speaks it. The debug file is a terminal that this process reads into a file: Orca writes a
file it opens in blocks, and a terminal line by line, so each line is read as it is said.
Not started with --replace, which stops every other Orca of the user by name (those of
tests running beside this one too). Its speech is switched off in its settings, so it starts no speech server: the
lines are what it would have said. It is started and stopped by process id, with whatever
it started below itself.

    with Desktop() as desk, AccessibilityBus(desk) as bus, Orca(desk) as orca:
        ...
        mark = orca.mark()
        desk.xdotool("key", "Menu")
        orca.wait_said("About", since=mark)
"""

import json
import os
import re
import signal
import subprocess
import threading
import time
import tty

from atspi import _descendants
from harness import read_text, wait_until

# A spoken line: the text in quotes, then perhaps the voice's name and its settings.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?(?:\{.*\})?$", re.M)


class Orca:
    def __init__(self, desk):
        self.desk = desk
        root = os.path.join(desk.tmp, "orca")
        env = dict(desk.env)
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache")):
            env[var] = os.path.join(root, sub)
            os.makedirs(env[var], mode=0o700, exist_ok=True)
        # Speech off: no speech server is started; the debug file keeps what would be said.
        settings = {"general": {"enableSpeech": False},
                    "profiles": {"default": {"profile": ["Default", "default"], "enableSpeech": False}},
                    "pronunciations": {}, "keybindings": {}}
        os.makedirs(os.path.join(env["XDG_DATA_HOME"], "orca"), exist_ok=True)
        with open(os.path.join(env["XDG_DATA_HOME"], "orca", "user-settings.conf"), "w") as f:
            json.dump(settings, f)
        self.debug = os.path.join(root, "debug.out")
        self.output = os.path.join(root, "orca.log")
        self._terminal, self._orca_end = os.openpty()
        tty.setraw(self._orca_end)
        self._copy = threading.Thread(target=self._copy_debug, daemon=True)
        self._copy.start()
        with open(self.output, "w") as out:
            self.proc = desk.procs.start(["orca", "--debug-file", os.ttyname(self._orca_end)], env=env,
                                         stdout=out, stderr=subprocess.STDOUT)
        try:
            # Ready when it listens to the accessibility bus.
            wait_until(lambda: self._alive() and os.path.exists(self.debug) and "ORCA: Starting registry" in read_text(self.debug),
                       timeout=60, what="Orca to start")
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _alive(self):
        if self.proc is None or self.proc.poll() is not None:
            raise RuntimeError("orca ended (%s): %s" % (self.proc.returncode, read_text(self.output)))
        return True

    def _copy_debug(self):
        with open(self.debug, "wb") as out:
            while True:
                try:
                    data = os.read(self._terminal, 65536)
                except OSError:  # closed
                    return
                if not data:
                    return
                out.write(data)
                out.flush()

    def stop(self):
        """Stops Orca and what it started below itself, each by process id."""
        if self.proc is None:
            return
        below = _descendants(self.proc.pid) if self.proc.poll() is None else []
        self.desk.procs.stop(self.proc)
        for pid in below:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.proc = None
        os.close(self._orca_end)
        os.close(self._terminal)
        self._copy.join(5)

    # -- what it said -------------------------------------------------------------------

    def spoken(self):
        """Every line Orca has spoken so far, in order, without the log's decoration."""
        try:
            with open(self.debug, errors="replace") as f:
                text = f.read().replace("\r\n", "\n")
        except FileNotFoundError:
            return []
        return [m.group(1) for m in SPOKEN.finditer(text)]

    def mark(self):
        """Where the speech to come begins."""
        return len(self.spoken())

    def since(self, mark):
        return self.spoken()[mark:]

    def said(self, text, since=0):
        """The first line since the mark that holds the text (a string, or a compiled
        pattern), or None."""
        for line in self.spoken()[since:]:
            if (text.search(line) if hasattr(text, "search") else text in line):
                return line
        return None

    def wait_said(self, text, since=0, timeout=20):
        return wait_until(lambda: self._alive() and self.said(text, since), timeout=timeout,
                          what="Orca to say %r; it said since: %r" % (
                              getattr(text, "pattern", text), self.spoken()[since:]))

    def quiet(self, settle=1.5, timeout=20):
        """Waits until Orca has said nothing new for `settle` seconds (its speech of a key
        comes in a burst), and returns what it said meanwhile."""
        start = self.mark()
        last, count, deadline = time.monotonic(), start, time.monotonic() + timeout
        while time.monotonic() < deadline:
            now = self.mark()
            if now != count:
                count, last = now, time.monotonic()
            elif time.monotonic() - last >= settle:
                break
            time.sleep(0.1)
        return self.spoken()[start:]
