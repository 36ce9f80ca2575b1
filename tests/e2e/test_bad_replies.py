"""Forged and broken time-server replies end to end: the built program synchronizes, in a
network namespace of the test's own, against a scripted responder on 127.0.0.1:123 that
answers every request with a different bad datagram. None of them may reach the
desktop's time service (mocked on a private system bus, recording instead of setting);
then a proper reply does, which shows the path was open all along."""

import os
import subprocess
import sys
import time
import unittest

import test_sync
from harness import read_text, wait_until

# Each kind is a datagram that must not set the clock; every one carries a time of June
# 2030, so taking any of them would show in the time recorded.
BAD = ["short 47 bytes", "long 252 bytes", "from another port", "from another address", "mode 3", "leap 3",
       "stratum 0 with a zero transmit time", "zero transmit time", "another originate"]
ATTEMPTS = 4                       # requests in one synchronization that gets no reply
GOOD_TIME = 1704067200             # 2024-01-01 00:00:00 UTC, the proper reply's time

RESPONDER = r'''
import os, socket, struct, sys, time

NTP_EPOCH = 2208988800
log, go, plan = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", 123))
other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other_port.bind(("127.0.0.1", 0))
other_address = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other_address.bind(("127.0.0.2", 123))

def reply(request, unix_time, first=0x24, stratum=2):
    stamp = struct.pack(">II", unix_time + NTP_EPOCH, 0) if unix_time else b"\0" * 8
    return (bytes([first, stratum, 6, 0xEC]) + b"\0" * 8 + b"LOCL" + stamp + request[40:48]
            + stamp + stamp)

JUNE_2030 = 1906588800
with open(log, "a", buffering=1) as out:
    out.write("ready\n")
    n = 0
    while True:
        request, client = server.recvfrom(512)
        if len(request) < 48:
            continue
        kind = plan[n] if n < len(plan) else ("good" if os.path.exists(go) else "silent")
        n += 1
        sender, data = server, reply(request, JUNE_2030)
        if kind == "good":
            data = reply(request, int(sys.argv[4]))
        elif kind == "short 47 bytes":
            data = data[:47]
        elif kind == "long 252 bytes":
            data = data + b"x" * 204
        elif kind == "from another port":
            sender = other_port
        elif kind == "from another address":
            sender = other_address
        elif kind == "mode 3":
            data = b"\x23" + data[1:]
        elif kind == "leap 3":
            data = b"\xe4" + data[1:]
        elif kind == "stratum 0 with a zero transmit time":
            data = reply(request, 0, stratum=0)
            data = data[:12] + b"RATE" + data[16:]
        elif kind == "zero transmit time":
            data = reply(request, 0)
        elif kind == "another originate":
            data = data[:24] + bytes([data[24] ^ 0x40]) + data[25:]
        if kind != "silent":
            sender.sendto(data, client)
        out.write("%.6f %s %d\n" % (time.time(), kind, len(data)))
'''


class BadReplies(test_sync.SyncDesk):
    def start_responder(self, plan):
        # 127.0.0.2 answers for "another address"; the namespace's loopback has only .1.
        subprocess.run(self.ns.enter(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"]), check=True)
        script = os.path.join(self.desk.tmp, "responder.py")
        with open(script, "w") as f:
            f.write(RESPONDER)
        self.log = os.path.join(self.desk.tmp, "responder.log")
        self.go = os.path.join(self.desk.tmp, "answer-properly")
        with open(self.log + ".err", "w") as errors:
            self.desk.procs.start(self.ns.enter([sys.executable, script, self.log, self.go, ",".join(plan),
                                                 str(GOOD_TIME)]),
                                  stdout=subprocess.DEVNULL, stderr=errors)
        wait_until(lambda: os.path.exists(self.log) and "ready" in read_text(self.log), what="the responder")

    def requests(self):
        """(time, kind) of each request the responder answered, in order."""
        lines = read_text(self.log).splitlines()[1:]
        return [(float(line.split(" ", 1)[0]), line.split(" ", 1)[1].rsplit(" ", 1)[0]) for line in lines]

    def answered(self):
        return [kind for _, kind in self.requests()]

    def synchronize(self, dialog):
        """Clicks "Set PC Time Now" and returns the requests of that synchronization, once
        its last attempt has ended: a further request would come within one attempt of the
        last, and an attempt lasts as long as the spans between the requests showed (at
        least its two seconds; longer on a busy machine)."""
        before = len(self.requests())
        self.desk.click(dialog, *test_sync.SYNC_NOW)
        wait_until(lambda: len(self.requests()) >= before + ATTEMPTS, timeout=10 * ATTEMPTS,
                   what="%d requests" % ATTEMPTS)
        times = [t for t, _ in self.requests()[before:]]
        attempt = max([b - a for a, b in zip(times, times[1:])] + [2.0])
        last_request = len(self.requests())
        end = times[-1] + 1.5 * attempt
        while time.time() < end and len(self.requests()) == last_request:
            time.sleep(0.1)
        return self.answered()[before:]

    def test_no_bad_reply_reaches_the_time_service_and_a_good_one_does(self):
        plan = BAD + BAD[:(-len(BAD)) % ATTEMPTS]  # whole synchronizations, four kinds each
        self.start_responder(plan)
        self.start_time_service()
        self.start_clock()
        dialog = self.open_dialog()
        while len(self.answered()) < len(plan):
            sent = self.synchronize(dialog)
            self.assertEqual(self.times_set(), [], "one of these replies set the clock: %s" % sent)
            self.assertEqual(len(sent), ATTEMPTS, "one request per attempt, four attempts: %s" % sent)
        self.assertEqual(self.answered(), plan)
        self.assertEqual(self.times_set(), [], "a bad reply reached the time service")
        self.assertEqual(self.error_boxes(), [])
        self.assertTrue(self.clock.running())

        open(self.go, "w").close()
        self.desk.click(dialog, *test_sync.SYNC_NOW)
        times = wait_until(self.times_set, timeout=15, what="SetTime")
        self.assertEqual(times[0][0], GOOD_TIME * 1000000)
        self.assertEqual(self.answered()[len(plan):], ["good"])


if __name__ == "__main__":
    unittest.main()
