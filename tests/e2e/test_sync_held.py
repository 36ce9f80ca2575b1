"""The clock goes on while a time server keeps it waiting or the desktop's time service
holds its answer.

A server that never answers: a listener on loopback takes every request and answers none;
the face changes every second through the synchronization's four attempts.

A held answer: the time service (mocked on a private system bus) keeps SetTime's answer
back for 30 seconds, as it does while it asks the user for a password; the clock is
started at 07:29:35 (faketime), so its automatic check on the 21st tick falls just before
half past seven. Throughout the hold the face is repainted every second, and the bells of
half past seven (six bells, then one) are struck on time."""

import os
import tempfile
import time
import unittest

import test_bad_replies
import test_bells
import test_sync
from audio import PipeCapture, tone_wav
from harness import options_record, wait_until

HOLD = 30.0                        # seconds the time service keeps its answer back
SEVEN_BELLS = [900, 1500]          # six bells, then one bell, as the tones of test_bells


class SyncHeldByTheTimeService(test_sync.SyncDesk):
    # The scripted responder as the bad-reply tests run it.
    start_responder = test_bad_replies.BadReplies.start_responder
    requests = test_bad_replies.BadReplies.requests

    def received(self):
        """When the time service was asked, by this test's monotonic clock."""
        with open(self.record) as f:
            real = int(f.readline().split()[3]) / 1e6
        return real - time.time() + time.monotonic()

    def face(self):
        """The clock window's picture, as bytes."""
        shot = os.path.join(self.desk.tmp, "face.rgb")
        self.desk.run(["import", "-window", str(self.clock.window), "-depth", "8", "rgb:" + shot])
        with open(shot, "rb") as f:
            return f.read()

    def test_the_face_and_the_bells_go_on_while_the_answer_is_held(self):
        for name, (hz, seconds) in test_bells.TONES.items():
            tone_wav(self.app.path(name), hz, seconds)
        sound = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(sound.cleanup)
        capture = PipeCapture(sound.name)
        self.addCleanup(capture.stop)

        self.start_responder(["good"])
        open(self.go, "w").close()  # every request answered properly
        self.desk.env["BRINLOW_TIMEDATE_HOLD"] = str(HOLD)
        self.start_time_service()
        self.app.write("clockopts.fil", options_record(auto_sync=1))
        self.start_clock(faketime="2026-01-01 07:29:35", env={
            "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path,
            # No sound server: the master mixer is simply not there.
            "PULSE_SERVER": "unix:" + os.path.join(sound.name, "no-server"),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
        })

        wait_until(self.times_set, timeout=40, interval=0.1, what="the automatic synchronization's SetTime")
        held_until = self.received() + HOLD
        # The automatic synchronization hands over the reply's time and asks for no password.
        self.assertEqual(self.times_set(), [(test_bad_replies.GOOD_TIME * 1000000, 0, 0)])

        # The face changes with every second of the hold.
        faces, changes = [self.face()], 0
        while time.monotonic() < held_until - 3:
            time.sleep(1.5)
            faces.append(self.face())
            changes += faces[-1] != faces[-2]
        self.assertGreaterEqual(len(faces), 10, "the hold was over before the face was looked at")
        self.assertEqual(changes, len(faces) - 1, "the face stood still during the hold")

        # Half past seven came during the hold: its bells were struck then.
        heard = test_bells.runs(capture.left_channel())
        self.assertEqual([hz for hz, _ in heard], SEVEN_BELLS, heard)
        first_play = capture.take()[0][0]
        self.assertLess(first_play, held_until, "the bells waited for the time service")

        self.assertEqual(self.error_boxes(), [])
        self.assertTrue(self.clock.running(), self.clock.output())
        self.assertEqual(len(self.times_set()), 1)

    def test_the_face_moves_every_second_through_four_unanswered_attempts(self):
        # A listener on loopback that takes every request and answers none.
        self.start_responder(["silent"] * 4)
        self.start_time_service()
        self.app.write("clockopts.fil", options_record(auto_sync=1))
        self.start_clock()
        wait_until(self.requests, timeout=40, interval=0.1, what="the automatic synchronization's first request")

        # Until the fourth attempt's two seconds are over, the face changes between any
        # two looks a second and a bit apart.
        faces, changes = [self.face()], 0
        while len(self.requests()) < test_bad_replies.ATTEMPTS or time.time() < self.requests()[-1][0] + 2:
            time.sleep(1.2)
            faces.append(self.face())
            changes += faces[-1] != faces[-2]
            self.assertLess(len(faces), 60, "the attempts never ended")
        self.assertEqual(len(self.requests()), test_bad_replies.ATTEMPTS)
        self.assertGreaterEqual(len(faces), 6, "four attempts of two seconds were over too soon")
        self.assertEqual(changes, len(faces) - 1, "the face stood still while a server was awaited")
        spans = [b - a for (a, _), (b, _) in zip(self.requests(), self.requests()[1:])]
        self.assertTrue(all(s >= 1.9 for s in spans), spans)
        self.assertEqual(self.times_set(), [])
        self.assertEqual(self.error_boxes(), [])
        self.assertTrue(self.clock.running(), self.clock.output())


if __name__ == "__main__":
    unittest.main()
