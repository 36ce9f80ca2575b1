#!/usr/bin/python3
"""The clock left running for hours of clock time, in accelerated time.

The built program runs from a copy of its folder on a virtual desktop, its clock started
just before a full hour and sped up with faketime (the monotonic clock too, so its
one-second tick and every wait in it run faster by the same factor). Each bell file is
replaced by a short tone of its own; SDL's disk output goes into a named pipe read by a
thread here, one open of the pipe per sound played. Meanwhile the program's resident
memory is sampled, and its windows are watched for an error report (any new window of
its own beside the clock window).

    /usr/bin/python3 tests/e2e/soak.py --hours 24 --speed 60

prints every half hour with the tones heard, the strikes missed or doubled, and the
memory after the first hour against the end. Used by test_soak.py with a shorter run.
"""

import argparse
import datetime
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio import PipeCapture, left_of, tone_of, tone_wav  # noqa: E402
from harness import AppCopy, Desktop, FAKETIME_LIB  # noqa: E402

RATE = 44100
BLOCK = RATE // 100  # 10 ms
TONE_SECONDS = 0.3

# A tone of its own for every bell file.
TONES = {
    "onebell.wav": 1500,
    "twobells.wav": 500,
    "fourbells.wav": 700,
    "sixbells.wav": 900,
    "eightbells.wav": 1100,
}
NAME_OF = {hz: name for name, hz in TONES.items()}
EVEN_BELLS = ["eightbells.wav", "twobells.wav", "fourbells.wav", "sixbells.wav"]

HALF_HOUR = datetime.timedelta(minutes=30)
FIRST_HOUR = datetime.timedelta(hours=1)
KB = 1024


def expected_bells(when):
    """The bell files struck at a full or half hour."""
    row = when.hour % 4
    if row == 0:
        return ["eightbells.wav" if when.minute == 0 else "onebell.wav"]
    return [EVEN_BELLS[row]] + (["onebell.wav"] if when.minute == 30 else [])


def tones_in(data):
    """[(file name, seconds)] of the tones in raw 16-bit stereo, in order; any sound that
    is no test tone shows as ("?", seconds)."""
    left = left_of(data)
    out = []
    for start in range(0, len(left) - BLOCK + 1, BLOCK):
        block = left[start:start + BLOCK]
        hz = tone_of(block, TONES.values())
        if hz is None:
            if max(abs(v) for v in block) < 0.02 * 32768:
                continue
            hz = "?"
        if out and out[-1][0] == hz:
            out[-1][1] += 0.01
        else:
            out.append([hz, 0.01])
    return [(NAME_OF.get(hz, "?"), round(seconds, 2)) for hz, seconds in out if seconds >= 0.05]




def vm_rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cpu_seconds(pid):
    """User and system time the process has used."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def half_hours(start, end):
    """Every full and half hour after start up to end."""
    first = start.replace(minute=0, second=0, microsecond=0)
    while first <= start:
        first += HALF_HOUR
    out = []
    while first <= end:
        out.append(first)
        first += HALF_HOUR
    return out


class SoakResult:
    def __init__(self):
        self.start = None          # clock time at the start
        self.end = None            # clock time at the end
        self.speed = 1
        self.real_seconds = 0.0
        self.strikes = {}          # half hour -> [bell file heard, ...]
        self.plays = []            # (seconds of sound written, real seconds it took)
        self.delays = {}           # half hour -> clock seconds from it to its first sound
        self.expected = {}         # half hour -> [bell file, ...]
        self.stray = []            # (clock time, tones) heard away from any half hour
        self.rss = []              # (clock seconds since start, kB)
        self.error_windows = []    # (clock time, window name)
        self.cpu_seconds = None    # the program's processor time over the run
        self.exited = None         # exit status if the program ended by itself
        self.output = ""

    def wrong(self):
        """{half hour: (expected, heard)} for every half hour not struck exactly as due."""
        return {t: (self.expected[t], self.strikes.get(t, []))
                for t in self.expected if self.strikes.get(t, []) != self.expected[t]}

    def rss_after_first_hour(self, settle=FIRST_HOUR):
        later = [kb for s, kb in self.rss if s >= settle.total_seconds()]
        return later[0] if later else None

    def rss_end(self):
        return self.rss[-1][1] if self.rss else None

    def rss_max_after(self, settle=FIRST_HOUR):
        later = [kb for s, kb in self.rss if s >= settle.total_seconds()]
        return max(later) if later else None

    def summary(self, settle=FIRST_HOUR):
        lines = ["clock time %s to %s (%.2f h) at x%g, %.0f s real, the program used %.1f s of processor time" % (
            self.start, self.end, (self.end - self.start).total_seconds() / 3600,
            self.speed, self.real_seconds, self.cpu_seconds or 0)]
        for t in sorted(self.expected):
            heard = self.strikes.get(t, [])
            mark = "ok" if heard == self.expected[t] else "WRONG (expected %s)" % " ".join(self.expected[t])
            delay = "%+5.1f s" % self.delays[t] if t in self.delays else ""
            lines.append("  %s  %-8s %-30s %s" % (t.strftime("%m-%d %H:%M"), delay, " ".join(heard) or "-", mark))
        wrong = self.wrong()
        missed = [t for t, (_, heard) in wrong.items() if not heard]
        doubled = [t for t, (exp, heard) in wrong.items() if heard and len(heard) > len(exp)]
        lines.append("half hours: %d, struck right: %d, missed: %d, doubled: %d, otherwise wrong: %d" % (
            len(self.expected), len(self.expected) - len(wrong), len(missed), len(doubled),
            len(wrong) - len(missed) - len(doubled)))
        if self.delays:
            lines.append("first sound after the half hour (clock seconds, estimated from real time): %.1f to %.1f" % (
                min(self.delays.values()), max(self.delays.values())))
        if self.plays:
            sound, real = sum(p[0] for p in self.plays), sum(p[1] for p in self.plays)
            lines.append("sound written: %.2f s in %d plays, in %.2f s real (x%.0f)" % (
                sound, len(self.plays), real, sound / real if real else 0))
        for when, tones in self.stray:
            lines.append("  sound away from any half hour at about %s: %s" % (when, tones))
        lines.append("error reports: %d%s" % (len(self.error_windows), "".join(
            "\n  %s %r" % w for w in self.error_windows)))
        if self.exited is not None:
            lines.append("the program ENDED by itself with status %s" % self.exited)
        first, end, top = self.rss_after_first_hour(settle), self.rss_end(), self.rss_max_after(settle)
        if first is not None:
            lines.append("VmRSS: start %d kB, after %s of clock time %d kB, end %d kB, highest after that %d kB;"
                         " growth %+d kB (to the highest %+d kB), %d samples" % (
                             self.rss[0][1], settle, first, end, top, end - first, top - first, len(self.rss)))
        return "\n".join(lines)


def soak(hours=24.0, speed=60, start="2026-01-01 23:50:00", app_dir=None, sample_every=0.5,
         window_check_every=2.0, log=None, replace=None):
    """Runs the program for `hours` of clock time; returns a SoakResult. replace: {file
    name: bytes} put in the program's folder instead of the test tones."""
    result = SoakResult()
    result.speed = speed
    result.start = datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S")
    result.end = result.start + datetime.timedelta(hours=hours)
    for t in half_hours(result.start, result.end - datetime.timedelta(seconds=10)):
        result.expected[t] = expected_bells(t)

    app = AppCopy(app_dir) if app_dir else AppCopy()
    tmp = tempfile.TemporaryDirectory(prefix="brinlow-soak-")
    capture = PipeCapture(tmp.name)
    try:
        for name, hz in TONES.items():
            tone_wav(app.path(name), hz, TONE_SECONDS)
        for name, data in (replace or {}).items():
            app.write(name, data)
        with Desktop(tray=False) as desk:
            env = {
                # Sped up from the start time, the monotonic clock and sleeps alike.
                "FAKETIME": "@%s x%g" % (start, speed),
                "FAKETIME_NO_CACHE": "1",
                "LD_PRELOAD": FAKETIME_LIB,
                "SDL_AUDIODRIVER": "disk",
                "SDL_DISKAUDIOFILE": capture.path,
                # No sound server: the master mixer is simply not there.
                "PULSE_SERVER": "unix:" + os.path.join(tmp.name, "no-server"),
                # faketime is preloaded ahead of the sanitizers' runtime
                "ASAN_OPTIONS": "verify_asan_link_order=0"
                # A sanitized build keeps freed memory aside (256 MB by default) to catch
                # late uses. Without that quarantine its resident memory shows growth as a
                # plain build's does: a quarantine filling up with what the clock frees each
                # minute would read as growth for as long as it takes to fill.
                ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0",
            }
            real_start = time.monotonic()
            clock = desk.start(app, env=env)
            pid = clock.proc.pid

            def clock_time(real):
                return result.start + datetime.timedelta(seconds=(real - real_start) * speed)

            def windows():
                out = desk.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                                "--name", "."], check=False)
                return {int(w) for w in out.split()}

            own_windows = windows() | {clock.window}
            real_end = real_start + hours * 3600 / speed
            next_window_check = time.monotonic()
            last_report = time.monotonic()
            while time.monotonic() < real_end:
                if not clock.running():
                    result.exited = clock.proc.returncode
                    break
                now = time.monotonic()
                kb = vm_rss_kb(pid)
                if kb is not None:
                    result.rss.append(((now - real_start) * speed, kb))
                if now >= next_window_check:
                    next_window_check = now + window_check_every
                    for w in windows() - own_windows:
                        name = desk.run(["xdotool", "getwindowname", str(w)], check=False).strip()
                        result.error_windows.append((clock_time(now), name))
                        own_windows.add(w)  # reported once
                if log and now - last_report >= 60:
                    last_report = now
                    log("  ... clock time %s, VmRSS %s kB, plays %d" % (
                        clock_time(now).strftime("%H:%M"), kb, len(capture.plays)))
                time.sleep(sample_every)
            result.real_seconds = time.monotonic() - real_start
            result.cpu_seconds = cpu_seconds(pid)
            result.output = clock.output()
            time.sleep(0.5)  # the last play written out
        # Each play is put to the nearest full or half hour of its clock time.
        for real, data, closed in capture.take():
            when = clock_time(real)
            if closed is not None:
                result.plays.append((len(data) / 4 / RATE, closed - real))
            nearest = min(result.expected, key=lambda t: abs(t - when), default=None)
            tones = tones_in(bytes(data))
            if nearest is None or abs(nearest - when) > datetime.timedelta(minutes=5):
                result.stray.append((when, tones))
                continue
            result.strikes.setdefault(nearest, []).extend(name for name, _ in tones)
            result.delays.setdefault(nearest, (when - nearest).total_seconds())
    finally:
        capture.stop()
        tmp.cleanup()
        app.cleanup()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hours", type=float, default=24.0, help="clock time to run (default 24)")
    parser.add_argument("--speed", type=float, default=60, help="how much faster the clock runs (default 60)")
    parser.add_argument("--start", default="2026-01-01 23:50:00", help="clock time at the start")
    parser.add_argument("--app", default=None, help="the program's folder (default BRINLOW_APP_DIR or build/app)")
    args = parser.parse_args()
    print("soak: %g h of clock time at x%g, about %.0f s real, from %s" % (
        args.hours, args.speed, args.hours * 3600 / args.speed, args.app or "the build"), flush=True)
    result = soak(args.hours, args.speed, args.start, args.app,
                  log=lambda line: print(line, flush=True))
    print(result.summary(), flush=True)
    first = result.rss_after_first_hour()
    growth = result.rss_max_after() - first if first is not None else 0
    good = not result.wrong() and not result.stray and not result.error_windows and \
        result.exited is None and growth < KB
    print("PASS" if good else "FAIL")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
