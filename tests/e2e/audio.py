"""Reading what the program played through SDL's disk audio driver: raw signed 16-bit
stereo at 44.1 kHz, written in real time while the audio device is open."""

import array
import math
import os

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
