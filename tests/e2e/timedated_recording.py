'''A stand-in for the desktop's time service (org.freedesktop.timedate1) that keeps
every time it is asked to set instead of setting the clock.

SetTime appends "usec_utc relative interactive received_usec" as one line (the last
field is when the call came in, by this machine's clock) to the file named by
BRINLOW_TIMEDATE_RECORD, and refuses, as the real service does, while automatic network
time is on (BRINLOW_TIMEDATE_NTP=1). With BRINLOW_TIMEDATE_HOLD=SECONDS it holds its
answer that long after recording the call, as the real service does while the desktop
asks for a password.
'''

import os

import dbus

BUS_NAME = 'org.freedesktop.timedate1'
MAIN_OBJ = '/org/freedesktop/timedate1'
MAIN_IFACE = 'org.freedesktop.timedate1'
SYSTEM_BUS = True


def load(mock, parameters):
    record = os.environ.get('BRINLOW_TIMEDATE_RECORD', '/dev/null')
    ntp = os.environ.get('BRINLOW_TIMEDATE_NTP') == '1'
    hold = float(os.environ.get('BRINLOW_TIMEDATE_HOLD', '0'))
    set_time = (
        'if self.Get("' + MAIN_IFACE + '", "NTP"):\n'
        '    raise dbus.exceptions.DBusException("Automatic time synchronization is enabled",\n'
        '        name="org.freedesktop.timedate1.AutomaticTimeSyncEnabled")\n'
        'with open(' + repr(record) + ', "a") as f:\n'
        '    f.write("%d %d %d %d\\n" % (args[0], args[1], args[2], __import__("time").time() * 1e6))\n'
        '__import__("time").sleep(' + repr(hold) + ')\n'
    )
    mock.AddMethods(MAIN_IFACE, [
        ('SetTime', 'xbb', '', set_time),
        ('SetNTP', 'bb', '', 'self.Set("' + MAIN_IFACE + '", "NTP", args[0])'),
    ])
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'Timezone': 'Etc/UTC',
        'LocalRTC': False,
        'NTP': ntp,
        'NTPSynchronized': ntp,
        'CanNTP': True,
    }, signature='sv'))
