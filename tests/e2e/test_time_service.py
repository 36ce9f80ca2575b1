"""What the user sees when the desktop's time service will not set the clock. The time
service is mocked on a private system bus and refuses as the real one does: while network
time is on, where a password is wanted and none can be asked, and when the user dismisses
the password dialog. "Set PC Time Now" answers a refusal with one box that says why and
what to do; a time that was set and a dismissed password dialog go without a word. The
automatic synchronization, and "Close" with the box ticked, ask no time server at all
while network time is on, and never ask for a password."""

import os
import time
import unittest

import test_bad_replies
import test_sync
from harness import options_record, read_text, wait_until


class TimeService(test_sync.SyncDesk):
    start_responder = test_bad_replies.BadReplies.start_responder
    requests = test_bad_replies.BadReplies.requests

    def set_pc_time_now(self):
        """Clicks "Set PC Time Now" with a proper server answering, and waits until the
        time service has had the call."""
        self.start_responder(["good"])
        open(self.go, "w").close()
        self.start_clock()
        dialog = self.open_dialog()
        self.desk.click(dialog, *test_sync.SYNC_NOW)
        wait_until(lambda: self.refusals() or self.times_set(), timeout=20, what="the SetTime call")
        return dialog

    def the_one_box(self):
        """The text of the one box shown: the box is on the screen, and its words are the
        one report the program made."""
        wait_until(self.error_boxes, timeout=10, what="a box")
        time.sleep(1)  # a second box would come with the first
        self.assertEqual(len(self.error_boxes()), 1, "one box for one refusal")
        reports = self.reported()
        self.assertEqual(len(reports), 1, reports)
        return reports[0]

    def no_box(self, within=3):
        end = time.monotonic() + within
        while time.monotonic() < end:
            self.assertEqual(self.error_boxes(), [])
            time.sleep(0.2)
        self.assertEqual(self.reported(), [])

    def refused_and_told(self, error, words, **settings):
        self.start_time_service(**settings)
        dialog = self.set_pc_time_now()
        self.assertEqual(self.refusals(), [(error, 1)])
        text = self.the_one_box()
        for w in words:
            self.assertIn(w, text)
        self.assertEqual(self.times_set(), [])
        self.assertTrue(self.desk.is_viewable(dialog), "the dialog stays open")
        self.assertTrue(self.clock.running())

    def test_network_time_on_says_the_computer_keeps_its_own_time(self):
        self.refused_and_told("org.freedesktop.timedate1.AutomaticTimeSyncEnabled",
                              ["keeps its own time", "network time is on", "turn network time off"], ntp=True)

    def test_a_password_that_cannot_be_asked_says_not_allowed(self):
        self.refused_and_told("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                              ["not allowed", "administrator", "help page"], policy="password-unavailable")

    def test_without_a_time_service_set_pc_time_now_says_there_is_none(self):
        # A system bus, but nothing on it answers for the time service.
        self.set_pc_time_now_without_service()
        text = self.the_one_box()
        self.assertIn("no time service", text)
        self.assertIn("date and time settings", text)

    def set_pc_time_now_without_service(self):
        self.start_responder(["good"])
        open(self.go, "w").close()
        self.start_clock()
        dialog = self.open_dialog()
        self.desk.click(dialog, *test_sync.SYNC_NOW)
        wait_until(lambda: [k for _, k in self.requests()] == ["good"], timeout=20, what="the server asked")

    def test_a_dismissed_password_dialog_stays_quiet(self):
        self.start_time_service(policy="password-cancelled", hold=1)
        self.set_pc_time_now()
        self.assertEqual(self.refusals(), [("org.freedesktop.DBus.Error.AccessDenied", 1)])
        time.sleep(1)  # the answer comes when the dialog is dismissed; nothing follows it
        self.no_box()
        self.assertEqual(self.times_set(), [])

    def test_a_time_set_stays_quiet(self):
        self.start_time_service()
        self.set_pc_time_now()
        self.assertEqual(len(self.times_set()), 1)
        self.no_box()

    def test_the_automatic_synchronization_asks_no_server_while_network_time_is_on(self):
        self.start_responder(["good"])
        open(self.go, "w").close()
        self.start_time_service(ntp=True)
        self.app.write("clockopts.fil", options_record(auto_sync=1))
        self.start_clock()
        # The check on the 21st tick asks the time service whether network time is on.
        wait_until(lambda: "Get /org/freedesktop/timedate1 org.freedesktop.timedate1.NTP" in read_text(self.calls),
                   timeout=60, interval=0.5, what="the question whether network time is on")
        # A query would follow the answer at once; a few seconds show none comes.
        self.no_box(within=5)
        self.assertEqual(self.requests(), [], "a time server was asked")
        self.assertEqual(self.refusals(), [])
        self.assertEqual(self.times_set(), [])
        self.assertTrue(self.clock.running())

    def close_with_the_box_ticked(self):
        self.start_responder(["good"])
        open(self.go, "w").close()
        self.app.write("clockopts.fil", options_record(auto_sync=0))
        self.start_clock()
        dialog = self.open_dialog()
        self.desk.click(dialog, *test_sync.AUTO_SYNC)
        self.desk.click(dialog, *test_sync.CLOSE)
        wait_until(lambda: not self.desk.is_viewable(dialog), what="the dialog to hide")

    def test_close_with_the_box_ticked_asks_no_server_and_says_nothing_while_network_time_is_on(self):
        self.start_time_service(ntp=True)
        self.close_with_the_box_ticked()
        wait_until(lambda: "Get /org/freedesktop/timedate1 org.freedesktop.timedate1.NTP" in read_text(self.calls),
                   timeout=20, what="the question whether network time is on")
        self.no_box(within=5)
        self.assertEqual(self.requests(), [], "a time server was asked")
        self.assertEqual(self.refusals(), [])
        self.assertEqual(self.times_set(), [])

    def test_close_with_the_box_ticked_asks_for_no_password(self):
        self.start_time_service(policy="password-cancelled", hold=1)
        self.close_with_the_box_ticked()
        wait_until(self.refusals, timeout=20, what="the SetTime call")
        # It may not ask for a password, so it is refused as one that cannot, quietly.
        self.assertEqual(self.refusals(), [("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", 0)])
        self.no_box()

    def test_the_automatic_synchronization_stays_quiet_when_refused(self):
        self.start_responder(["good"])
        open(self.go, "w").close()
        self.start_time_service(policy="password-cancelled", hold=1)
        self.app.write("clockopts.fil", options_record(auto_sync=1))
        self.start_clock()
        wait_until(self.refusals, timeout=60, interval=0.5, what="the automatic synchronization's SetTime")
        # It may not ask for a password, so it is refused as one that cannot.
        self.assertEqual(self.refusals(), [("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", 0)])
        self.no_box()


if __name__ == "__main__":
    unittest.main()
