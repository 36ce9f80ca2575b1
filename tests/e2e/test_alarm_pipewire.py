"""The alarm on a real PipeWire (with WirePlumber and pipewire-pulse, as Debian 12's GNOME
runs them), heard through each of SDL's backends, ALSA's default Master being PipeWire's
own (0..65536): see alarm_on_mixers.py."""

import unittest

from alarm_on_mixers import AlarmOnMixer
from sound_servers import PipeWire


class AlarmOnPipeWire(AlarmOnMixer, unittest.TestCase):
    SERVER = PipeWire
    ROWS = (("pipewire", "key"), ("pulseaudio", "SIGTERM"), ("alsa", "Die"))
    SDL = "pipewire"


if __name__ == "__main__":
    unittest.main()
