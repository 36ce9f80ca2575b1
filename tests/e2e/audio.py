"""Reading what the program played through SDL's disk audio driver: raw signed 16-bit
stereo at 44.1 kHz, written in real time while the audio device is open."""

import array
import math
import os
import struct
import threading
import time
import wave

RATE = 44100
CHANNELS = 2


def samples(path):
    """Left-channel samples of a capture file."""
    data = array.array("h")
    if os.path.exists(path):
        with open(path, "rb") as f:
            raw = f.read()
        data.frombytes(raw[:len(raw) // 4 * 4])
    return data[0::CHANNELS]


def rms(values):
    if not values:
        return 0.0
    return math.sqrt(sum(v * v for v in values) / len(values))


def windows(values, seconds):
    """Consecutive windows of the given length."""
    n = int(RATE * seconds)
    return [values[i:i + n] for i in range(0, len(values) - n + 1, n)]


def peak(values):
    return max((abs(v) for v in values), default=0)


def tone_wav(path, hz, seconds, amplitude=0.5):
    """A test sound: one pure tone, 16-bit mono."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(
            struct.pack("<h", int(round(amplitude * 32767 * math.sin(2 * math.pi * hz * i / RATE))))
            for i in range(int(seconds * RATE))))


def tone_of(block, frequencies, floor=0.02):
    """Which of the test tones a short block of samples is, or None for silence (below
    the floor, a fraction of full scale) or anything else."""
    n = len(block)
    energy = sum(s * s for s in block) / n
    if energy < (floor * 32768) ** 2:
        return None
    for hz in frequencies:
        s = c = 0.0
        for i, v in enumerate(block):
            a = 2 * math.pi * hz * i / RATE
            s += v * math.sin(a)
            c += v * math.cos(a)
        if 2.0 / n * math.hypot(s, c) / math.sqrt(2 * energy) > 0.8:
            return hz
    return None


def left_of(data):
    """Left-channel samples of raw 16-bit stereo."""
    frames = len(data) // 4
    return struct.unpack("<%dh" % (frames * 2), data[:frames * 4])[0::2]


class PipeCapture:
    """SDL's disk output through a named pipe. The player opens the output for each sound
    and closes it after: every open is kept as one play, stamped with the real time of
    its first bytes. A sound opened right after another one may reach the pipe before
    this end has seen the close: the two then come as one play, their tones in order."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "sound.pipe")
        os.mkfifo(self.path)
        self.plays = []  # [real time of the first bytes, bytearray, real time of the close]
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.stopping:
            with open(self.path, "rb", buffering=0) as pipe:  # waits for the next writer
                play = None
                while True:
                    chunk = pipe.read(65536)
                    if not chunk:
                        if play is not None:
                            play[2] = time.monotonic()
                        break  # the writer closed: the end of this play
                    with self.lock:
                        if play is None:
                            play = [time.monotonic(), bytearray(), None]
                            self.plays.append(play)
                        play[1] += chunk

    def take(self):
        """The plays so far, without their data held here any longer."""
        with self.lock:
            return list(self.plays)

    def left_channel(self):
        """Left-channel samples of everything played so far."""
        with self.lock:
            data = b"".join(bytes(play[1]) for play in self.plays)
        return left_of(data)

    def stop(self):
        self.stopping = True
        try:  # wake a reader that waits for the next writer
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.thread.join(5)
