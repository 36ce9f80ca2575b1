"""The ship's bells heard from the running program: the clock is started with its time
set (faketime) just before a full or half hour, its sound goes to SDL's disk output
(read here through a named pipe), and each bell file of the program folder is replaced
by a pure tone of its own, so the capture tells which files were played, in what order
and for how long."""

import math
import os
import struct
import tempfile
import threading
import time
import unittest
import wave

from harness import AppCopy, Desktop, wait_until

RATE = 44100
BLOCK = RATE // 100  # 10 ms

# A tone of its own for every bell file: (frequency, seconds).
TONES = {
    "onebell.wav": (1500, 0.4),
    "twobells.wav": (500, 0.6),
    "fourbells.wav": (700, 0.6),
    "sixbells.wav": (900, 0.6),
    "eightbells.wav": (1100, 0.5),
}


def tone_wav(path, hz, seconds, amplitude=0.5):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(
            struct.pack("<h", int(round(amplitude * 32767 * math.sin(2 * math.pi * hz * i / RATE))))
            for i in range(int(seconds * RATE))))


class SoundCapture:
    """Everything written to SDL's disk output. The player opens the output for each
    sound and closes it after, so the pipe is read open after open."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "sound.pipe")
        os.mkfifo(self.path)
        self.data = bytearray()
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.stopping:
            with open(self.path, "rb") as pipe:
                while True:
                    chunk = pipe.read(65536)
                    if not chunk:
                        break
                    with self.lock:
                        self.data += chunk

    def stop(self):
        self.stopping = True
        try:  # wake a reader that waits for the next writer
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.thread.join(5)

    def left_channel(self):
        with self.lock:
            data = bytes(self.data)
        frames = len(data) // 4
        return struct.unpack("<%dh" % (frames * 2), data[:frames * 4])[0::2]


def tone_of(block):
    """The test tone that a 10 ms block is, or None for silence or anything else."""
    n = len(block)
    energy = sum(s * s for s in block) / n
    if energy < (0.02 * 32768) ** 2:
        return None
    for hz, _ in TONES.values():
        s = c = 0.0
        for i, v in enumerate(block):
            a = 2 * math.pi * hz * i / RATE
            s += v * math.sin(a)
            c += v * math.cos(a)
        amplitude = 2.0 / n * math.hypot(s, c)
        if amplitude / math.sqrt(2 * energy) > 0.8:
            return hz
    return None


def runs(samples):
    """[(frequency, seconds)] of the tones heard, in order."""
    out = []
    for start in range(0, len(samples) - BLOCK + 1, BLOCK):
        hz = tone_of(samples[start:start + BLOCK])
        if hz is None:
            continue
        if out and out[-1][0] == hz:
            out[-1][1] += 0.01
        else:
            out.append([hz, 0.01])
    return [(hz, round(seconds, 2)) for hz, seconds in out if seconds >= 0.05]


class BellsTest(unittest.TestCase):
    def hear(self, start_time, expected_tones, listen=12.0):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        for name, (hz, seconds) in TONES.items():
            tone_wav(app.path(name), hz, seconds)
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = SoundCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop(tray=False) as desk:
            clock = desk.start(app, faketime=start_time, env={
                "SDL_AUDIODRIVER": "disk",
                "SDL_DISKAUDIOFILE": capture.path,
                # No sound server: the master mixer is simply not there.
                "PULSE_SERVER": "unix:" + os.path.join(tmp.name, "no-server"),
                # faketime is preloaded ahead of the sanitizers' runtime
                "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0",
            })
            deadline = time.monotonic() + listen
            heard = []
            while time.monotonic() < deadline:
                time.sleep(0.5)
                heard = runs(capture.left_channel())
                if [hz for hz, _ in heard] == expected_tones and clock.running():
                    time.sleep(1.0)  # and nothing after
                    heard = runs(capture.left_channel())
                    break
            self.assertTrue(clock.running(), clock.output())
        return heard

    def test_at_half_past_one_two_bells_play_to_their_end_then_one_bell(self):
        heard = self.hear("2026-01-01 01:29:57", [500, 1500])
        self.assertEqual([hz for hz, _ in heard], [500, 1500], heard)
        self.assertAlmostEqual(heard[0][1], 0.6, delta=0.05)  # the whole of twobells.wav
        self.assertAlmostEqual(heard[1][1], 0.4, delta=0.06)

    def test_at_midnight_eight_bells(self):
        heard = self.hear("2026-01-01 23:59:57", [1100])
        self.assertEqual([hz for hz, _ in heard], [1100], heard)
        self.assertAlmostEqual(heard[0][1], 0.5, delta=0.06)


if __name__ == "__main__":
    unittest.main()
