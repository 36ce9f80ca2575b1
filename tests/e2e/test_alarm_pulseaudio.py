"""The alarm on a real PulseAudio, heard through SDL's pulseaudio and alsa backends, ALSA's
default Master being the server's: see alarm_on_mixers.py."""

import unittest

from alarm_on_mixers import AlarmOnMixer
from sound_servers import PulseAudio


class AlarmOnPulseAudio(AlarmOnMixer, unittest.TestCase):
    SERVER = PulseAudio
    ROWS = (("pulseaudio", "key"), ("alsa", "SIGTERM"), ("pulseaudio", "Die"))
    SDL = "pulseaudio"


if __name__ == "__main__":
    unittest.main()
