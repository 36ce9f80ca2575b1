"""What the command-line tools cannot ask an X server: its current time, and the requests
to activate a window that programs send to the window manager. Through libxcb with ctypes,
on a connection of its own."""

import ctypes
import ctypes.util

_xcb = ctypes.CDLL(ctypes.util.find_library("xcb") or "libxcb.so.1")


class _Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class _AtomReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("pad0", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("atom", ctypes.c_uint32)]


class _ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint32)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


_xcb.xcb_connect.restype = ctypes.c_void_p
_xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
_xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
_xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
_xcb.xcb_flush.argtypes = [ctypes.c_void_p]
_xcb.xcb_get_setup.restype = ctypes.c_void_p
_xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
_xcb.xcb_setup_roots_iterator.restype = _ScreenIterator
_xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
_xcb.xcb_intern_atom.restype = _Cookie
_xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p]
_xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(_AtomReply)
_xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, _Cookie, ctypes.c_void_p]
_xcb.xcb_generate_id.restype = ctypes.c_uint32
_xcb.xcb_generate_id.argtypes = [ctypes.c_void_p]
_xcb.xcb_create_window.restype = _Cookie
_xcb.xcb_create_window.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int16,
                                   ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint16,
                                   ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32,
                                   ctypes.POINTER(ctypes.c_uint32)]
_xcb.xcb_change_property.restype = _Cookie
_xcb.xcb_change_property.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                                     ctypes.c_uint32, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_void_p]
_xcb.xcb_wait_for_event.restype = ctypes.POINTER(ctypes.c_uint8)
_xcb.xcb_wait_for_event.argtypes = [ctypes.c_void_p]
_xcb.xcb_poll_for_event.restype = ctypes.POINTER(ctypes.c_uint8)
_xcb.xcb_poll_for_event.argtypes = [ctypes.c_void_p]
_xcb.xcb_change_window_attributes_checked.restype = _Cookie
_xcb.xcb_change_window_attributes_checked.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                      ctypes.POINTER(ctypes.c_uint32)]
_xcb.xcb_request_check.restype = ctypes.c_void_p
_xcb.xcb_request_check.argtypes = [ctypes.c_void_p, _Cookie]
_xcb.xcb_send_event.restype = _Cookie
_xcb.xcb_send_event.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p]
_libc = ctypes.CDLL(None)
_libc.free.argtypes = [ctypes.c_void_p]

_PROPERTY_NOTIFY = 28
_CLIENT_MESSAGE = 33
_ATOM_WM_NAME, _ATOM_STRING = 39, 31
_INPUT_ONLY = 2
_CW_EVENT_MASK = 1 << 11
_PROPERTY_CHANGE_MASK = 1 << 22
_SUBSTRUCTURE_NOTIFY_MASK, _SUBSTRUCTURE_REDIRECT_MASK = 1 << 19, 1 << 20

APPLICATION, PAGER = 1, 2  # _NET_ACTIVE_WINDOW's source indication


class _Connection:
    def __init__(self, display):
        self.c = _xcb.xcb_connect(display.encode(), None)
        if not self.c or _xcb.xcb_connection_has_error(self.c):
            raise RuntimeError("cannot open the display " + display)
        self.root = _xcb.xcb_setup_roots_iterator(_xcb.xcb_get_setup(self.c)).data[0]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _xcb.xcb_disconnect(self.c)

    def atom(self, name):
        reply = _xcb.xcb_intern_atom_reply(self.c, _xcb.xcb_intern_atom(self.c, 0, len(name), name.encode()), None)
        if not reply:
            raise RuntimeError("no atom " + name)
        value = reply.contents.atom
        _libc.free(reply)
        return value


def server_time(display):
    """The X server's time now (ms, 32 bits): the time of a property change."""
    with _Connection(display) as x:
        window = _xcb.xcb_generate_id(x.c)
        mask = (ctypes.c_uint32 * 1)(_PROPERTY_CHANGE_MASK)
        _xcb.xcb_create_window(x.c, 0, window, x.root, -1, -1, 1, 1, 0, _INPUT_ONLY, 0, _CW_EVENT_MASK, mask)
        _xcb.xcb_change_property(x.c, 2, window, _ATOM_WM_NAME, _ATOM_STRING, 8, 0, None)  # append nothing
        _xcb.xcb_flush(x.c)
        while True:
            event = _xcb.xcb_wait_for_event(x.c)
            if not event:
                raise RuntimeError("the X server went away")
            kind = event[0] & 0x7f
            time = int.from_bytes(bytes(event[12:16]), "little")
            _libc.free(event)
            if kind == _PROPERTY_NOTIFY:
                return time


def launch_time(startup_id):
    """The launch time a startup id carries ("..._TIME<decimal>"), or None."""
    _, found, time = startup_id.rpartition("_TIME")
    return int(time) if found and time.isdigit() else None


class ActivationRequests:
    """Records the _NET_ACTIVE_WINDOW requests sent to the root window from now on, as the
    window manager receives them: (window, source indication, time)."""

    def __init__(self, display):
        self._x = _Connection(display)
        self._type = self._x.atom("_NET_ACTIVE_WINDOW")
        mask = (ctypes.c_uint32 * 1)(_SUBSTRUCTURE_NOTIFY_MASK)
        cookie = _xcb.xcb_change_window_attributes_checked(self._x.c, self._x.root, _CW_EVENT_MASK, mask)
        error = _xcb.xcb_request_check(self._x.c, cookie)
        if error:
            _libc.free(error)
            raise RuntimeError("cannot watch the root window")
        self._seen = []

    def close(self):
        self._x.__exit__()

    def seen(self):
        while True:
            event = _xcb.xcb_poll_for_event(self._x.c)
            if not event:
                return list(self._seen)
            raw = bytes(event[0:32])
            _libc.free(event)
            word = lambda at: int.from_bytes(raw[at:at + 4], "little")
            if raw[0] & 0x7f == _CLIENT_MESSAGE and word(8) == self._type:
                self._seen.append((word(4), word(12), word(16)))
