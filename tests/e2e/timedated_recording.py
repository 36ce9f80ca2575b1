'''A stand-in for the desktop's time service (org.freedesktop.timedate1) that keeps
every time it is asked to set instead of setting the clock.

SetTime appends "usec_utc relative interactive received_usec" as one line (the last
field is when the call came in, by this machine's clock) to the file named by
BRINLOW_TIMEDATE_RECORD, and refuses as the real service does:
- while automatic network time is on (BRINLOW_TIMEDATE_NTP=1), with
  org.freedesktop.timedate1.AutomaticTimeSyncEnabled, recording nothing;
- BRINLOW_TIMEDATE_POLICY=password-unavailable: the policy wants a password and none can
  be asked (no agent, or a request that may not ask), with
  org.freedesktop.DBus.Error.InteractiveAuthorizationRequired;
- BRINLOW_TIMEDATE_POLICY=password-cancelled: a request that may ask gets the password
  dialog, which the user dismisses after BRINLOW_TIMEDATE_HOLD seconds, and is refused
  with org.freedesktop.DBus.Error.AccessDenied; one that may not ask is refused as above.
Refused calls are recorded in BRINLOW_TIMEDATE_RECORD + ".refused" instead.
With BRINLOW_TIMEDATE_HOLD=SECONDS it holds its answer that long after recording the
call, as the real service does while the desktop asks for a password.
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
    policy = os.environ.get('BRINLOW_TIMEDATE_POLICY', 'allow')
    refused = record + '.refused' if record != '/dev/null' else record
    set_time = (
        'import time\n'
        'line = "%d %d %d %d\\n" % (args[0], args[1], args[2], time.time() * 1e6)\n'
        'def refuse(name, text, line):\n'
        '    with open(' + repr(refused) + ', "a") as f:\n'
        '        f.write(name + " " + line)\n'
        '    raise dbus.exceptions.DBusException(text, name=name)\n'
        'if self.Get("' + MAIN_IFACE + '", "NTP"):\n'
        '    refuse("org.freedesktop.timedate1.AutomaticTimeSyncEnabled", "Automatic time synchronization is enabled", line)\n'
        'if ' + repr(policy) + ' == "password-unavailable" or (' + repr(policy) + ' == "password-cancelled" and not args[2]):\n'
        '    refuse("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Interactive authentication required.", line)\n'
        'if ' + repr(policy) + ' == "password-cancelled":\n'
        '    time.sleep(' + repr(hold) + ')\n'
        '    refuse("org.freedesktop.DBus.Error.AccessDenied", "Access denied", line)\n'
        'with open(' + repr(record) + ', "a") as f:\n'
        '    f.write(line)\n'
        'time.sleep(' + repr(hold) + ')\n'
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
