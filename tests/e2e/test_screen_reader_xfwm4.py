"""The screen reader's walk (test_screen_reader.py) where the window manager prevents focus
stealing, as Xfce's does: the focus still comes home after every dialog, and Orca says so.
A file of its own, as pyatspi keeps one accessibility bus per process."""

import unittest

import test_screen_reader


class WalkWithOrcaUnderXfwm4(test_screen_reader.WalkWithOrca):
    WM = "xfwm4"


if __name__ == "__main__":
    unittest.main()
