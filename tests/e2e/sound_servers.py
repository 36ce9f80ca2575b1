"""Real sound servers for the end-to-end tests, run as the desktop user's own processes in
the desktop's private runtime folder, home and session bus: a PulseAudio, or a PipeWire
with WirePlumber and its PulseAudio service, as Debian 12's GNOME runs them. Neither is
installed: ./dev unpacks their packages into the build's cache folder, and everything here
finds its modules and configuration there. There is no sound card: the output is a null
sink called "nullsink", whose monitor is what the tests hear.

ALSA's "default" device (and so its "Master" control, the level the clock raises) is the
server, through a private ALSA configuration that the clock's environment names
(ALSA_CONFIG_PATH); the machine's own ALSA configuration is not touched.

    with Desktop() as desk:
        server = PipeWire(desk)            # or PulseAudio(desk)
        server.set_level(0.40)
        clock = desk.start(app, env=server.client_env("pipewire"))
        ear = server.listen()              # what the sink plays, from its monitor
        server.master()                    # (left, right) as ALSA's Master reads it
"""

import array
import os
import re
import shutil
import subprocess
import threading

import audio
from harness import UNPACKED_DIR, read_text, unpacked, wait_until

SINK = "nullsink"
FULL_LEVEL = 65536  # 100 % of a PulseAudio sink and of PipeWire's ALSA Master
ALSA_CONF = "/usr/share/alsa/alsa.conf"


def amixer():
    # alsa-utils is unpacked, not installed: installing it sets up the services that
    # store and restore the sound card's levels.
    return unpacked("alsa-utils", "usr/bin/amixer")


class SoundServer:
    """What both servers offer the tests; a subclass starts the server itself."""

    name = "?"

    def __init__(self, desk):
        self.desk = desk
        self.folder = os.path.join(desk.tmp, "sound-" + self.name.lower())
        os.makedirs(self.folder)
        self.alsa_conf = os.path.join(self.folder, "asound.conf")
        self._start()
        with open(self.alsa_conf, "w") as f:
            f.write(self._alsa_lines())
        try:
            wait_until(self._ready, timeout=30, interval=0.1, what="%s's null sink and ALSA Master" % self.name)
        except TimeoutError as e:
            raise TimeoutError("%s; pactl info: %s; amixer: %s; the server said:\n%s"
                               % (e, self.pactl("info", check=False), self.master(check=False), self.said())) from None

    # -- the environment of the server's clients ---------------------------------------

    def client_env(self, sdl_driver):
        """The environment that makes a program a client of this server: SDL plays through
        the given backend (pulseaudio, pipewire or alsa) and ALSA's default device is the
        server."""
        env = dict(self._client_vars())
        env["ALSA_CONFIG_PATH"] = ALSA_CONF + ":" + self.alsa_conf
        env["SDL_AUDIODRIVER"] = sdl_driver
        return env

    def _client_vars(self):
        return {}

    def _env(self, extra=None):
        env = dict(self.desk.env)
        env.update(self._client_vars())
        env["ALSA_CONFIG_PATH"] = ALSA_CONF + ":" + self.alsa_conf
        env.update(extra or {})
        return env

    def _ready(self):
        return self._sink_ready() and self.master(check=False) is not None

    def _sink_ready(self):
        out = self.pactl("get-sink-volume", SINK, check=False)
        return "front-left" in out

    # -- the mixer ---------------------------------------------------------------------

    def pactl(self, *args, check=True):
        out = subprocess.run(["pactl"] + list(args), env=self._env(), capture_output=True, text=True)
        if check and out.returncode != 0:
            raise RuntimeError("pactl %s failed: %s" % (" ".join(args), out.stderr))
        return out.stdout

    def sink_level(self):
        """(left, right) of the null sink as the server reads it, 65536 being 100 %."""
        out = self.pactl("get-sink-volume", SINK)
        found = dict(re.findall(r"front-(left|right):\s*(\d+)", out))
        return int(found["left"]), int(found["right"])

    def master(self, check=True):
        """(left, right) of ALSA's Master control on the default device, as the clock's
        mixer reads it (its range is 0..65536 on both servers)."""
        out = subprocess.run([amixer(), "-D", "default", "sget", "Master"], env=self._env(),
                             capture_output=True, text=True)
        levels = dict(re.findall(r"Front (Left|Right): Playback (\d+)", out.stdout))
        if "Left" not in levels or "Right" not in levels:
            if check:
                raise RuntimeError("amixer read no Master: %s%s" % (out.stdout, out.stderr))
            return None
        return int(levels["Left"]), int(levels["Right"])

    def muted(self):
        return "yes" in self.pactl("get-sink-mute", SINK)

    def set_level(self, fraction, right=None):
        """Sets the sink's level as the user's volume control does."""
        right = fraction if right is None else right
        self.pactl("set-sink-volume", SINK, str(round(fraction * FULL_LEVEL)), str(round(right * FULL_LEVEL)))
        self.pactl("set-sink-mute", SINK, "0")
        want = (round(fraction * FULL_LEVEL), round(right * FULL_LEVEL))
        wait_until(lambda: self.master() == want, what="ALSA's Master at %s" % (want,))

    # -- the ear -----------------------------------------------------------------------

    def listen(self):
        """Starts hearing what the sink plays; returns the Listener."""
        return Listener(self)

    def _alsa_lines(self):
        raise NotImplementedError

    def _start(self):
        raise NotImplementedError


class Listener:
    """The sink's monitor recorded as raw 16-bit stereo at 44.1 kHz (parec, a client of
    either server), read as it comes; the level of the sink shows in the samples. Both
    servers scale by the cube of the level (40 % plays at 6.4 %), so a tone counts as
    heard from a tenth of what the disk output's tests take."""

    FLOOR = 0.002

    def __init__(self, server):
        self.data = bytearray()
        self.lock = threading.Lock()
        self.proc = server.desk.procs.start(
            ["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le", "--rate=%d" % audio.RATE,
             "--channels=%d" % audio.CHANNELS, "--latency-msec=20"],
            env=server._env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def mark(self):
        with self.lock:
            return len(self.data)

    def left(self, since=0):
        with self.lock:
            return audio.left_of(bytes(self.data[since:]))

    def tone_seconds(self, hz, since=0):
        """Seconds of the tone heard after byte `since`."""
        left = self.left(since)
        block = audio.RATE // 100
        blocks = [left[i:i + block] for i in range(0, len(left) - block + 1, block)]
        return sum(1 for b in blocks if audio.tone_of(b, [hz], self.FLOOR) == hz) / 100.0

    def sounding(self, hz, last=0.5):
        """The tone is in the last of what was heard."""
        with self.lock:
            tail = bytes(self.data[-int(last * audio.RATE) * 4:])
        left = audio.left_of(tail)
        block = audio.RATE // 100
        return any(audio.tone_of(left[i:i + block], [hz], self.FLOOR) == hz for i in range(0, len(left) - block + 1, block))

    def peak(self, since=0):
        return audio.peak(self.left(since))


class PulseAudio(SoundServer):
    """A PulseAudio server with a null sink, as ./dev unpacked it."""

    name = "PulseAudio"

    def _start(self):
        root = os.path.join(UNPACKED_DIR, "pulseaudio")
        server = unpacked("pulseaudio", "usr/bin/pulseaudio")
        versions = [d for d in os.listdir(os.path.join(root, "usr", "lib")) if d.startswith("pulse-")]
        if not versions:
            raise AssertionError("pulseaudio's modules were not unpacked into %s" % root)
        modules = os.path.join(root, "usr", "lib", versions[0], "modules")
        # The modules' own libraries lie beside them, and the server's in a private folder:
        # their run paths name the system's folders, which a machine without the package lacks.
        env = dict(self.desk.env)
        env["LD_LIBRARY_PATH"] = os.path.join(root, "usr/lib/x86_64-linux-gnu/pulseaudio") + ":" + modules
        self.log = os.path.join(self.folder, "pulseaudio.log")
        with open(self.log, "w") as out:
            self.proc = self.desk.procs.start(
                [server, "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                 "--dl-search-path=" + modules, "-L", "module-native-protocol-unix",
                 "-L", "module-null-sink sink_name=%s" % SINK, "-L", "module-always-sink"],
                env=env, stdout=out, stderr=subprocess.STDOUT)

    def said(self):
        return read_text(self.log)

    def _alsa_lines(self):
        # The two lines the pulseaudio package's ALSA configuration would add (the plugin
        # itself comes with libasound2-plugins).
        return "pcm.!default { type pulse }\nctl.!default { type pulse }\n"


PIPEWIRE_PACKAGES = ("pipewire-bin", "libpipewire-0.3-modules", "wireplumber", "libwireplumber-0.4-0",
                     "pipewire-pulse", "pipewire-alsa")

NULL_SINK_CONF = """# The output: no sound card here, a null sink whose monitor carries its volume.
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "%s"
            node.description = "Null output"
            media.class      = "Audio/Sink"
            object.linger    = true
            audio.position   = [ FL FR ]
            monitor.channel-volumes = true
        }
    }
]
""" % SINK


class PipeWire(SoundServer):
    """PipeWire 0.3.65, WirePlumber and pipewire-pulse, as Debian 12's GNOME session runs
    them, each the user's own process."""

    name = "PipeWire"

    def _client_vars(self):
        # libpipewire (installed, a library) finds the client's modules and configuration
        # here, as the installed packages would give them.
        return {"PIPEWIRE_CONFIG_DIR": self.config_dir,
                "PIPEWIRE_MODULE_DIR": self._path("libpipewire-0.3-modules", "usr/lib/x86_64-linux-gnu/pipewire-0.3")}

    def _path(self, package, path):
        return unpacked(package, path)

    def _start(self):
        self.config_dir = os.path.join(self.folder, "pipewire")
        os.makedirs(os.path.join(self.config_dir, "pipewire.conf.d"))
        for package, name in (("pipewire-bin", "pipewire.conf"), ("pipewire-bin", "client.conf"),
                              ("pipewire-bin", "client-rt.conf"), ("pipewire-pulse", "pipewire-pulse.conf")):
            shutil.copy(self._path(package, "usr/share/pipewire/" + name), self.config_dir)
        with open(os.path.join(self.config_dir, "pipewire.conf.d", "null-sink.conf"), "w") as f:
            f.write(NULL_SINK_CONF)
        pipewire = self._path("pipewire-bin", "usr/bin/pipewire")
        wireplumber_data = self._path("wireplumber", "usr/share/wireplumber")
        env = self._env({
            "WIREPLUMBER_MODULE_DIR": self._path("libwireplumber-0.4-0", "usr/lib/x86_64-linux-gnu/wireplumber-0.4"),
            "WIREPLUMBER_CONFIG_DIR": wireplumber_data,
            "WIREPLUMBER_DATA_DIR": wireplumber_data,
            "LD_LIBRARY_PATH": self._path("libwireplumber-0.4-0", "usr/lib/x86_64-linux-gnu"),
        })
        self.logs = {}
        for what, args in (("pipewire", [pipewire]),
                           ("wireplumber", [self._path("wireplumber", "usr/bin/wireplumber")]),
                           # pipewire-pulse is pipewire run with that configuration (the
                           # package's command is a link to it).
                           ("pipewire-pulse", [pipewire, "-c", "pipewire-pulse.conf"])):
            self.logs[what] = os.path.join(self.folder, what + ".log")
            with open(self.logs[what], "w") as out:
                self.desk.procs.start(args, env=env, stdout=out, stderr=subprocess.STDOUT)
            if what == "pipewire":
                socket = os.path.join(self.desk.env["XDG_RUNTIME_DIR"], "pipewire-0")
                wait_until(lambda: os.path.exists(socket), timeout=15, what="PipeWire's socket")

    def _alsa_lines(self):
        # pipewire-alsa's configuration, with its plugins where they were unpacked.
        plugins = self._path("pipewire-alsa", "usr/lib/x86_64-linux-gnu/alsa-lib")
        return ('pcm_type.pipewire { lib "%s/libasound_module_pcm_pipewire.so" }\n'
                'ctl_type.pipewire { lib "%s/libasound_module_ctl_pipewire.so" }\n'
                'pcm.!default { type pipewire playback_node "-1" capture_node "-1" }\n'
                'ctl.!default { type pipewire }\n') % (plugins, plugins)

    def _ready(self):
        # WirePlumber has made the null sink the default one: pipewire-pulse names it, and
        # ALSA's Master (the default sink's volume) answers.
        return ("Default Sink: %s" % SINK) in self.pactl("info", check=False) and super()._ready()

    def said(self):
        return "\n".join("%s: %s" % (what, read_text(log)) for what, log in self.logs.items())


SERVERS = (PulseAudio, PipeWire)
