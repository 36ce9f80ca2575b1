"""The command line, answered before anything needs a display: --help and --version print
and end with 0, a mistaken command line prints the usage on stderr and ends with 2, and a
start with no display (none named, or one that cannot be opened) prints one line saying so
and ends with 1. None of these leaves anything in the user's folders. Qt's options and
X11's pass through to a clock that starts, and -display names the display the clock shows
on and the one a running clock is looked for on."""

import os
import re
import subprocess
import tempfile
import unittest

import harness
from harness import wait_until

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def without_display(folder):
    """The environment of a console with no desktop, its user folders in `folder`."""
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    for var in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"):
        env[var] = os.path.join(folder, var.lower())
        os.makedirs(env[var], mode=0o700)
    return env


class CommandLine(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-cmdline-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        self.env = without_display(self.tmp)
        # A copy of its own: a clock that the desktop's end stops stores its settings
        # beside the program, which must not be the build's folder the other tests copy.
        app = harness.AppCopy()
        self.addCleanup(app.cleanup)
        self.program = app.exe

    def run_program(self, *args, env=None):
        return subprocess.run([self.program, *args], env=env or self.env, capture_output=True, text=True, timeout=60)

    def assert_nothing_written(self):
        for var in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"):
            self.assertEqual(os.listdir(self.env[var]), [], var)

    def test_help_and_version_answer_without_a_display(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(Brinlow VERSION ([0-9.]+)", f.read()).group(1)
        for args, expected in ((["--help"], r"^Usage: brinlow \[options\]\n"),
                               (["-h"], r"^Usage: brinlow \[options\]\n"),
                               (["--version"], r"^brinlow %s\n$" % re.escape(version)),
                               (["-v"], r"^brinlow %s\n$" % re.escape(version)),
                               # Help wins over a start that could not show the clock anyway.
                               (["--help", "-platform", "xcb"], r"^Usage: brinlow")):
            with self.subTest(args=args):
                out = self.run_program(*args)
                self.assertEqual((out.returncode, out.stderr), (0, ""))
                self.assertRegex(out.stdout, expected)
        help_text = self.run_program("--help").stdout
        for option in ("-h, --help", "-v, --version"):
            self.assertIn(option, help_text)
        # Qt's own options are accepted but not advertised.
        self.assertNotIn("-platform", help_text)
        self.assert_nothing_written()

    def test_a_mistaken_command_line_prints_the_usage_on_stderr_and_ends_with_2(self):
        for args, named in ((["--frobnicate"], "frobnicate"),
                            (["-x"], "x"),
                            (["--help-all"], "help-all"),
                            (["--help=yes"], "help"),
                            (["-platform"], "platform"),  # its value is missing
                            (["somefile"], "somefile")):
            with self.subTest(args=args):
                out = self.run_program(*args)
                self.assertEqual((out.returncode, out.stdout), (2, ""))
                first, rest = out.stderr.split("\n", 1)
                self.assertRegex(first, r"^brinlow: .*'-*%s'" % re.escape(named))
                self.assertIn("Usage: brinlow [options]", rest)
                self.assertIn("--version", rest)
        self.assert_nothing_written()

    def test_no_display_is_one_line_and_status_1(self):
        unreachable = dict(self.env, DISPLAY=":%d" % (4000 + os.getpid() % 1000))
        for env, args, said in ((self.env, [], "DISPLAY is not set"),
                                (dict(self.env, DISPLAY=""), [], "DISPLAY is not set"),
                                (unreachable, [], "cannot open the display " + unreachable["DISPLAY"]),
                                # A display named on the command line is the one tried.
                                (self.env, ["-display", unreachable["DISPLAY"]],
                                 "cannot open the display " + unreachable["DISPLAY"])):
            with self.subTest(display=env.get("DISPLAY"), args=args):
                out = self.run_program(*args, env=env)
                self.assertEqual(out.returncode, 1, out.stderr)
                self.assertEqual(out.stdout, "")
                self.assertEqual(out.stderr.count("\n"), 1, out.stderr)
                self.assertRegex(out.stderr, r"^brinlow: .*%s.*\n$" % re.escape(said))
        self.assert_nothing_written()

    def start_clock(self, desk, args, env):
        log = os.path.join(desk.tmp, "clock-%d.log" % len(os.listdir(desk.tmp)))
        with open(log, "w") as out:
            proc = desk.procs.start([self.program] + args, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            return proc, desk.wait_for_window(name="^Brinlow$", role="ClockForm", pid=proc.pid, timeout=30)
        except TimeoutError:
            self.fail("no clock window; exit %s, the program said:\n%s" % (proc.poll(), harness.read_text(log)))

    def test_qt_options_pass_through_to_a_clock_that_starts(self):
        # Qt's own, and those every X program takes, with a value or without.
        for args in (["-platform", "xcb"], ["-geometry", "+100+120"], ["--geometry", "+100+120"],
                     ["-name", "shipsclock"], ["-visual", "TrueColor"], ["-nograb"], ["-reverse"]):
            with self.subTest(args=args), harness.Desktop(tray=False) as desk:
                # The desktop's display named by option only: the clock comes up on it.
                env = dict(desk.env)
                display = env.pop("DISPLAY")
                proc, window = self.start_clock(desk, ["-display", display] + args, env)
                self.assertIsNone(proc.poll())
                if "geometry" in args[0]:
                    # As for every X program, the place given is where the clock opens.
                    wait_until(lambda: desk.geometry(window)[:2] == (100, 120), what="the clock at +100+120")

    def test_the_display_named_by_option_is_the_one_the_running_clock_is_looked_for_on(self):
        with harness.Desktop(tray=False) as first:
            with harness.Desktop(tray=False, runtime_dir=first.env["XDG_RUNTIME_DIR"]) as second:
                _, window = self.start_clock(first, [], dict(first.env))
                # Started again from a terminal of the second display, for the first one:
                # it finds the first display's clock and ends.
                again = second.procs.start([self.program, "-display", first.env["DISPLAY"]], env=dict(second.env),
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                try:
                    self.assertEqual(again.wait(30), 0, again.stdout.read())
                except subprocess.TimeoutExpired:
                    self.fail("the start for the first display did not end; clocks there: %s"
                              % first.clock_windows())
                self.assertEqual(first.clock_windows(), [window])
                self.assertEqual(second.clock_windows(), [])

if __name__ == "__main__":
    unittest.main()
