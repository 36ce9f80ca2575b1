"""`cmake --install`: the program's folder, the command on the PATH, the menu entry and
the icon; the installed copy runs from where it was installed, keeps its settings there
and opens its own help page. The Debian package (CPack): its fields, its files under /usr,
what a distribution checks (lintian, appstreamcli, the manual page, the copyright file
and changelog), and the program run from its files in a folder it cannot write, keeping
the settings in the user's own folder; its list of time servers under /etc, a conffile,
which the program reads where its folder has none. The package is built and unpacked,
never installed here."""

import glob
import gzip
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest

import harness
from desktop_actions import RecordingOpener, file_of, menu_command, reported
from test_sync import SYNC_NOW, NetNamespace
from test_window import RIM

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD_DIR = os.environ.get("BRINLOW_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
ICON_SIZES = (48, 128, 256)


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    out = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                         env=env, capture_output=True, text=True)
    if out.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + out.stdout + out.stderr)


def desktop_entry(path):
    entry = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def files_below(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


class Installed:
    """What the program's runner needs of a copy: where its executable is."""

    def __init__(self, exe):
        self.exe = exe


class Install(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-install-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        # A blank in the prefix: the menu entry must still start the program.
        self.prefix = os.path.join(self.tmp, "my apps")
        self.folder = os.path.join(self.prefix, "lib", "brinlow")

    def test_installs_the_program_folder_the_command_the_menu_entry_and_the_icon(self):
        os.makedirs(self.folder)
        settings = harness.options_record(left=300, top=200, alarm_on=1)
        with open(os.path.join(self.folder, "clockopts.fil"), "wb") as f:
            f.write(settings)

        install(self.prefix)

        # Every file of the build's folder, the program first; the settings already
        # there are kept.
        def program_files(folder):
            return {f for f in files_below(folder) if not f.startswith("clockopts.fil")}
        built = program_files(os.path.join(BUILD_DIR, "app"))
        self.assertIn("brinlow", built)
        self.assertEqual(program_files(self.folder), built)
        self.assertTrue(os.access(os.path.join(self.folder, "brinlow"), os.X_OK))
        with open(os.path.join(self.folder, "clockopts.fil"), "rb") as f:
            self.assertEqual(f.read(), settings)

        command = os.path.join(self.prefix, "bin", "brinlow")
        self.assertTrue(os.path.islink(command))
        self.assertEqual(os.path.realpath(command), os.path.realpath(os.path.join(self.folder, "brinlow")))

        entry_file = os.path.join(self.prefix, "share", "applications", "brinlow.desktop")
        check = subprocess.run(["desktop-file-validate", entry_file], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        entry = desktop_entry(entry_file)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Brinlow")
        self.assertEqual(entry["Exec"], '"%s"' % command)
        self.assertEqual(entry["TryExec"], command)
        self.assertEqual(entry["Icon"], "brinlow")

        for size in ICON_SIZES:
            icon = os.path.join(self.prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                "brinlow.png")
            self.assertEqual(png_size(icon), (size, size))

    def test_a_save_killed_in_the_build_folder_is_not_installed(self):
        leftover = os.path.join(BUILD_DIR, "app", ".clockopts.fil.saving.k1lled")
        with open(leftover, "wb") as f:
            f.write(b"\0" * 100)
        self.addCleanup(os.remove, leftover)

        install(self.prefix)

        self.assertTrue(os.path.isfile(os.path.join(self.folder, "brinlow")))
        self.assertEqual([n for n in os.listdir(self.folder) if "clockopts" in n], [])

    def test_a_staged_install_names_the_final_place(self):
        stage = os.path.join(self.tmp, "stage")
        install("/opt/brinlow-test", destdir=stage)
        root = os.path.join(stage, "opt", "brinlow-test")
        self.assertTrue(os.path.isfile(os.path.join(root, "lib", "brinlow", "brinlow")))
        self.assertEqual(os.readlink(os.path.join(root, "bin", "brinlow")), "../lib/brinlow/brinlow")
        entry = desktop_entry(os.path.join(root, "share", "applications", "brinlow.desktop"))
        self.assertEqual(entry["Exec"], '"/opt/brinlow-test/bin/brinlow"')

    def test_the_default_place_is_the_users_own(self):
        home = os.path.join(self.tmp, "home")
        os.mkdir(home)
        env = dict(os.environ, HOME=home)
        out = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", os.path.join(self.tmp, "build"), "-G", "Ninja",
                              "-DBRINLOW_TESTS=OFF", "-DBRINLOW_BENCH=OFF"],
                             env=env, capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        with open(os.path.join(self.tmp, "build", "CMakeCache.txt")) as f:
            cache = f.read()
        self.assertIn("CMAKE_INSTALL_PREFIX:PATH=%s/.local\n" % home, cache)

    def test_nothing_starts_at_login_until_the_menu_entry_is_copied_to_autostart(self):
        install(self.prefix)
        self.assertFalse([f for f in files_below(self.prefix) if "autostart" in f])
        entry_file = os.path.join(self.prefix, "share", "applications", "brinlow.desktop")
        with harness.Desktop() as desk:
            # What the README and the help page tell the user to do.
            autostart = os.path.join(desk.env["XDG_CONFIG_HOME"], "autostart")
            os.makedirs(autostart)
            copy = os.path.join(autostart, "brinlow.desktop")
            shutil.copy(entry_file, copy)
            check = subprocess.run(["desktop-file-validate", copy], capture_output=True, text=True)
            self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
            # A session starts it as the entry says: its Exec line, quoted as the
            # desktop entry format quotes.
            command = shlex.split(desktop_entry(copy)["Exec"])
            self.assertEqual(len(command), 1)
            self.assertTrue(os.access(desktop_entry(copy)["TryExec"], os.X_OK))
            clock = desk.start(Installed(command[0]))
            self.assertTrue(clock.running())

    def test_the_installed_copy_runs_from_its_folder_with_its_help_and_settings(self):
        install(self.prefix)
        opener = RecordingOpener()
        self.addCleanup(opener.cleanup)
        with harness.Desktop() as desk:
            # Started through the command on the PATH, from another folder.
            env = opener.env(desk.env)
            env["PATH"] = os.path.join(self.prefix, "bin") + os.pathsep + env["PATH"]
            clock = desk.start(Installed(os.path.join(self.prefix, "bin", "brinlow")), env=env)

            page = os.path.join(self.folder, "help", "index.html")
            self.assertTrue(os.path.isfile(page), "the help page is installed with the program")
            menu_command(desk, clock, "Help")
            self.assertEqual(os.path.realpath(file_of(opener.wait_opened(1)[0])), os.path.realpath(page))

            menu_command(desk, clock, "Exit")
            self.assertEqual(clock.wait_exit(), 0)
        with open(os.path.join(self.folder, "clockopts.fil"), "rb") as f:
            self.assertEqual(len(f.read()), 240)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for old in glob.glob(os.path.join(BUILD_DIR, "brinlow_*.deb")):
            os.remove(old)
        out = subprocess.run(["cmake", "--build", BUILD_DIR, "--target", "package"], capture_output=True, text=True)
        if out.returncode != 0:
            raise AssertionError("the package target failed:\n" + out.stdout + out.stderr)
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)
        cls.deb = os.path.join(BUILD_DIR, "brinlow_%s_amd64.deb" % version)
        cls.version = version

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-deb-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_its_fields_name_the_program_and_the_libraries_it_links(self):
        self.assertTrue(os.path.isfile(self.deb), "the package is written as " + self.deb)
        self.assertEqual(self.field("Package"), "brinlow")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = self.field("Depends")
        # Worked out from the program by dpkg-shlibdeps: each library package the program
        # links, most with the least version its symbols need; and the sound player's, the
        # mixer's and the JPEG decoder's, loaded when first needed, named by the build.
        for package in ("libc6", "libqt6widgets6", "libqt6dbus6", "libsdl2-mixer-2.0-0",
                        "libasound2", "libjpeg62-turbo", "libxcb1"):
            self.assertRegex(depends, r"(^|, )%s( \(>= [^)]+\))?(,|$)" % re.escape(package), depends)
        self.assertRegex(depends, r"libqt6widgets6 \(>= 6\.")

    def test_the_libraries_loaded_when_needed_are_depended_on_by_soname_and_least_version(self):
        """Each library the program loads with dlopen is named by the soname of the package
        it depends on, at a version that has every function the program looks up there
        (the package's own symbols file says since when each function exists)."""
        depends = self.field("Depends")
        # source file, its list of functions, the soname, the package, the functions of
        # that package's library (SDL's own come through the mixer from libsdl2)
        loaded = (("src/platform/MediaPlayer.cpp", "BRINLOW_SDL_FUNCTIONS", "libSDL2_mixer-2.0.so.0",
                   "libsdl2-mixer-2.0-0", "Mix_"),
                  ("src/platform/AudioMixer.cpp", "BRINLOW_ALSA_FUNCTIONS", "libasound.so.2", "libasound2", "snd_"),
                  ("src/platform/JpegImage.cpp", "BRINLOW_JPEG_FUNCTIONS", "libjpeg.so.62", "libjpeg62-turbo",
                   "jpeg_"))
        for source, macro, soname, package, prefix in loaded:
            with self.subTest(package):
                with open(os.path.join(SOURCE_DIR, source)) as f:
                    text = f.read()
                self.assertRegex(text, r'"%s"' % re.escape(soname), "%s loads another file" % source)
                body = re.search(r"#define %s\(F\)((?:.*\\\n)*.*\n)" % macro, text).group(1)
                functions = [name for name in re.findall(r"F\((\w+)\)", body) if name.startswith(prefix)]
                self.assertTrue(functions, body)
                symbols_file = "/var/lib/dpkg/info/%s:amd64.symbols" % package
                with open(symbols_file) as f:
                    symbols = f.read()
                self.assertTrue(symbols.startswith("%s %s " % (soname, package)), symbols_file)
                needed = "0"
                for name in functions:
                    found = re.search(r"^ %s@\S+ (\S+)" % re.escape(name), symbols, re.M)
                    self.assertIsNotNone(found, "%s is not in %s" % (name, symbols_file))
                    if subprocess.run(["dpkg", "--compare-versions", found.group(1), "gt", needed]).returncode == 0:
                        needed = found.group(1)
                least = re.search(r"(?:^|, )%s \(>= ([^)]+)\)" % re.escape(package), depends)
                self.assertIsNotNone(least, depends)
                self.assertEqual(subprocess.run(["dpkg", "--compare-versions", least.group(1), "ge", needed]).returncode,
                                 0, "%s (>= %s) lacks functions of %s" % (package, least.group(1), needed))

    def test_it_holds_the_program_folder_the_command_the_menu_entry_and_the_icons_under_usr(self):
        """Everything under /usr but the list of time servers, which is the administrator's
        to edit: /etc/brinlow/timeservers.txt, a conffile, so an upgrade keeps an edit."""
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True).stdout
        entries = {}
        for line in listing.splitlines():
            parts = line.split(None, 5)
            path = parts[5].split(" -> ")[0]
            entries[os.path.normpath(path.lstrip("."))] = (parts[0], parts[1], parts[5])
        self.assertTrue(all(owner == "root/root" for _, owner, _ in entries.values()), listing)
        files = {p for p, (mode, _, _) in entries.items() if not mode.startswith("d")}
        self.assertEqual({p for p in files if not p.startswith("/usr/")}, {"/etc/brinlow/timeservers.txt"}, listing)
        self.assertTrue(entries["/etc/brinlow/timeservers.txt"][0].startswith("-rw-r--r--"))
        conffiles = subprocess.run(["dpkg-deb", "-I", self.deb, "conffiles"], capture_output=True, text=True)
        self.assertEqual((conffiles.returncode, conffiles.stdout), (0, "/etc/brinlow/timeservers.txt\n"))
        built = files_below(os.path.join(BUILD_DIR, "app"))
        folder = {os.path.relpath(p, "/usr/lib/brinlow") for p in files if p.startswith("/usr/lib/brinlow/")}
        self.assertEqual(folder, {f for f in built if not f.startswith("clockopts.fil") and f != "timeservers.txt"})
        self.assertTrue(entries["/usr/lib/brinlow/brinlow"][0].startswith("-rwxr-xr-x"))
        self.assertTrue(entries["/usr/bin/brinlow"][2].endswith("-> ../lib/brinlow/brinlow"))
        self.assertIn("/usr/share/applications/brinlow.desktop", entries)
        for size in ICON_SIZES:
            self.assertIn("/usr/share/icons/hicolor/%dx%d/apps/brinlow.png" % (size, size), entries)

        subprocess.run(["dpkg-deb", "-x", self.deb, self.tmp], check=True)
        with open(os.path.join(self.tmp, "etc", "brinlow", "timeservers.txt"), "rb") as f, \
                open(os.path.join(BUILD_DIR, "app", "timeservers.txt"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        entry = desktop_entry(os.path.join(self.tmp, "usr", "share", "applications", "brinlow.desktop"))
        self.assertEqual(entry["Exec"], '"/usr/bin/brinlow"')
        self.assertEqual(entry["TryExec"], "/usr/bin/brinlow")

    def unpacked(self):
        subprocess.run(["dpkg-deb", "-x", self.deb, self.tmp], check=True)
        return os.path.join(self.tmp, "usr")

    def test_lintian_finds_no_error_and_no_warning(self):
        out = subprocess.run(["lintian", "--display-info", "--fail-on", "error,warning", self.deb],
                             capture_output=True, text=True)
        problems = [line for line in out.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((out.returncode, problems), (0, []), out.stdout + out.stderr)
        # Nothing is silenced: the package overrides no tag.
        self.assertFalse(os.path.exists(os.path.join(self.unpacked(), "share", "lintian")))
        self.assertNotIn("override", out.stdout)

    def test_its_appstream_metadata_is_valid_and_names_the_menu_entry_the_screenshot_and_the_release(self):
        usr = self.unpacked()
        folder = os.path.join(usr, "share", "metainfo")
        files = os.listdir(folder)
        self.assertEqual(len(files), 1, files)
        metainfo = os.path.join(folder, files[0])
        out = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertNotRegex(out.stdout, r"(?m)^[EW]: ")
        import xml.etree.ElementTree as ET
        root = ET.parse(metainfo).getroot()
        self.assertEqual(files[0], root.findtext("id") + ".metainfo.xml")
        self.assertTrue(root.findtext("summary"))
        self.assertGreaterEqual(len(root.findall("description/p")), 1)
        # The menu entry it names is the one in the package.
        entry = root.find("launchable[@type='desktop-id']").text
        self.assertTrue(os.path.isfile(os.path.join(usr, "share", "applications", entry)), entry)
        self.assertRegex(root.find("screenshots/screenshot/image").text, r"^https://[^/]+/.*\.png$")
        self.assertTrue(os.path.isfile(os.path.join(SOURCE_DIR, "docs", "screenshot.png")))
        # The release is this version, on the date of its entry in the changelog.
        release = root.find("releases/release")
        self.assertEqual(release.get("version"), self.version)
        with gzip.open(os.path.join(usr, "share", "doc", "brinlow", "changelog.gz"), "rt") as f:
            changelog = f.read()
        head = re.match(r"brinlow \(([^)]+)\) \w+; urgency=\w+\n", changelog)
        self.assertIsNotNone(head, changelog[:200])
        self.assertEqual(head.group(1), self.version)
        signed = re.search(r"(?m)^ -- .+ <[^>]+>  (.+)$", changelog).group(1)
        date = subprocess.run(["date", "-u", "-d", signed, "+%Y-%m-%d"], capture_output=True, text=True,
                              check=True).stdout.strip()
        self.assertEqual(release.get("date"), date)

    def test_it_carries_the_manual_page_and_a_machine_readable_copyright_file(self):
        usr = self.unpacked()
        page = os.path.join(usr, "share", "man", "man1", "brinlow.1.gz")
        out = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                             env=dict(os.environ, MANWIDTH="1000", LC_ALL="C.UTF-8"))  # no line broken
        self.assertEqual((out.returncode, out.stderr), (0, ""))
        text = re.sub(r".\x08", "", out.stdout)
        words = " ".join(text.split())
        # Its sections, and what it must tell: the options, the files, one clock per
        # display, and how to let the automatic synchronization set the time.
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES"):
            self.assertRegex(text, r"(?m)^%s$" % section)
        for said in ("--help", "--version", "clockopts.fil", "timeservers.txt", "~/.config/brinlow/",
                     "One clock runs per user and display", "org.freedesktop.timedate1.set-time",
                     "/etc/polkit-1/rules.d/", 'subject.isInGroup("timesetters")', "polkit.Result.YES",
                     "The package installs no such rule", "Brinlow " + self.version):
            self.assertIn(said, words)
        # What --help prints is what the page lists.
        shown = subprocess.run([os.path.join(usr, "lib", "brinlow", "brinlow"), "--help"],
                               capture_output=True, text=True, env={"PATH": os.environ["PATH"]}).stdout
        for option in re.findall(r"(?m)^\s+(-\w), (--\w+)", shown):
            self.assertIn("%s, %s" % option, text)

        with open(os.path.join(usr, "share", "doc", "brinlow", "copyright")) as f:
            copyright_text = f.read()
        paragraphs = [p for p in copyright_text.split("\n\n") if p.strip()]
        self.assertTrue(paragraphs[0].startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        files = [p for p in paragraphs if p.startswith("Files: ")]
        self.assertTrue(files and "Files: *\n" in files[0] + "\n")
        licence = re.search(r"(?m)^License: (\S+)$", files[0]).group(1)
        # The licence named is given in full in a paragraph of its own.
        self.assertTrue(any(p.startswith("License: %s\n " % licence) for p in paragraphs))

    def test_its_program_in_a_folder_it_cannot_write_keeps_the_settings_in_the_users_folder(self):
        subprocess.run(["dpkg-deb", "-x", self.deb, self.tmp], check=True)
        folder = os.path.join(self.tmp, "usr", "lib", "brinlow")
        # As installed: no write bit on the folder (root writes anywhere, the rule still holds).
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o755)
        with harness.Desktop() as desk:
            own = os.path.join(desk.env["XDG_CONFIG_HOME"], "brinlow")
            clock = desk.start(Installed(os.path.join(folder, "brinlow")))
            self.assertFalse(os.path.exists(own), "nothing is written before the first save")
            x, y, w, h = clock.geometry()
            moved = (x - 400, y + 250)
            desk.drag((x + RIM[0], y + RIM[1]), (x + RIM[0] - 400, y + RIM[1] + 250))
            harness.wait_until(lambda: clock.geometry()[:2] == moved, what="the window to follow the drag")
            menu_command(desk, clock, "Exit")
            self.assertEqual(clock.wait_exit(), 0)
            with open(os.path.join(own, "clockopts.fil"), "rb") as f:
                stored = harness.parse_options(f.read())
            self.assertEqual(stat.S_IMODE(os.stat(own).st_mode), 0o700)
            self.assertEqual([n for n in os.listdir(folder) if n.startswith("clockopts")], [])
            self.assertEqual((stored["left"], stored["top"]), moved)

            # The next start takes the window to the stored place.
            again = desk.start(Installed(os.path.join(folder, "brinlow")))
            self.assertEqual(again.geometry()[:2], moved)

    def test_its_program_reads_the_administrators_edited_list_and_the_users_own_list_wins(self):
        """The list an administrator edits in /etc/brinlow/ is the one a synchronization
        asks, until the user puts a list of their own in ~/.config/brinlow/. The program
        runs in a namespace of the test's own, where the unpacked package's /etc/brinlow/
        is laid over the machine's /etc and only the loopback exists: each list names a
        server that cannot be found there, and the report of "Set PC Time Now" names the
        server asked."""
        subprocess.run(["dpkg-deb", "-x", self.deb, self.tmp], check=True)
        folder = os.path.join(self.tmp, "usr", "lib", "brinlow")
        self.assertFalse(os.path.exists(os.path.join(folder, "timeservers.txt")))
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o755)
        with open(os.path.join(self.tmp, "etc", "brinlow", "timeservers.txt"), "wb") as f:
            f.write(b"office-time.invalid\n")
        with harness.Desktop() as desk:
            # Closed while the namespace's holder still runs: in a chroot the mount could
            # otherwise outlive it.
            ns = NetNamespace(desk.procs, etc=os.path.join(self.tmp, "etc"))
            try:
                self.ask_each_list(desk, ns, folder)
            finally:
                ns.close()

    def ask_each_list(self, desk, ns, folder):
        """The administrator's list is asked; then, with a list of the user's own, that one."""
        wrapper = os.path.join(desk.tmp, "brinlow-in-namespace")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s\n" % (" ".join(ns.enter([])), os.path.join(folder, "brinlow")))
        os.chmod(wrapper, 0o755)

        def server_asked():
            # As installed: nothing points it at a system folder other than /etc.
            clock = desk.start(Installed(wrapper), env={harness.SYSCONFDIR_VARIABLE: ""})
            menu_command(desk, clock, "Synchronize")
            dialog = harness.wait_until(lambda: desk.find_window(name="^Time Synchronization$", pid=clock.proc.pid),
                                        what="the Time Synchronization dialog")
            harness.wait_until(lambda: desk.is_viewable(dialog), what="the dialog to be mapped")
            desk.click(dialog, *SYNC_NOW)
            report = harness.wait_until(lambda: [r for r in reported(clock) if "Cannot resolve" in r],
                                        timeout=15, what="the synchronization's report")[0]
            desk.procs.stop(clock.proc)
            return re.search(r'Cannot resolve host "([^"]*)"', report).group(1)

        self.assertEqual(server_asked(), "office-time.invalid")
        # The clock stopped above stored its settings there (a session's end stores what
        # Exit stores, and the program's folder is read-only), so the folder may exist.
        own = os.path.join(desk.env["XDG_CONFIG_HOME"], "brinlow", "timeservers.txt")
        os.makedirs(os.path.dirname(own), exist_ok=True)
        with open(own, "wb") as f:
            f.write(b"users-time.invalid\n")
        self.assertEqual(server_asked(), "users-time.invalid")

if __name__ == "__main__":
    unittest.main()
