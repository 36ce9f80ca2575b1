"""One SNTP query: asks an NTP server for the time and prints the reply's leap indicator,
stratum and transmit time. Exits 0 when a server reply came, 1 otherwise. Run inside a
test's network namespace to see whether its time server is serving yet:

    python3 sntp_probe.py [HOST [PORT]]

HOST is an IPv4 or IPv6 address.
"""

import socket
import struct
import sys
import time

NTP_TO_UNIX = 2208988800


def query(host="127.0.0.1", port=123, timeout=1.0):
    """(leap, stratum, transmit time as Unix seconds) of a server-mode reply, or None."""
    request = bytes([0x1B]) + bytes(47)  # leap 0, version 3, mode 3 (client)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        try:
            s.sendto(request, (host, port))
            reply, _ = s.recvfrom(512)
        except OSError:
            return None
    if len(reply) < 48 or reply[0] & 7 != 4:  # mode 4: server
        return None
    seconds, fraction = struct.unpack_from("!II", reply, 40)
    return reply[0] >> 6, reply[1], seconds - NTP_TO_UNIX + fraction / 2 ** 32


def main(argv):
    host = argv[1] if len(argv) > 1 else "127.0.0.1"
    port = int(argv[2]) if len(argv) > 2 else 123
    answer = query(host, port)
    if answer is None:
        print("no reply from %s:%d" % (host, port))
        return 1
    leap, stratum, transmit = answer
    print("leap %d stratum %d offset %+.6f s" % (leap, stratum, transmit - time.time()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
