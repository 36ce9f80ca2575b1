#pragma once
// The application's connection to the X server, for the few requests Qt has no call for
// (taskbar and pager state, WM_HINTS, the X server's screen saver, activation).

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

// Qt's own connection, or nullptr off X11 (Wayland, offscreen) and before the
// application exists.
xcb_connection_t* x11Connection();

// A reply of the server, which xcb allocates with malloc and the caller frees.
struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};
template <class Reply>
using XcbReply = std::unique_ptr<Reply, FreeWithFree>;

// The atom of `name` on connection `c`, made if the server has none yet; XCB_ATOM_NONE
// when the server does not answer. One round trip.
xcb_atom_t atom(xcb_connection_t* c, const char* name);

} // namespace platform
