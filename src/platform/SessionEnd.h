#pragma once
// The end of the desktop session, as it really comes: the session manager's Die, and the
// signals a session sends its programs as it goes down (SIGTERM, SIGHUP). A logout that
// is only asked for is no end: the session manager first asks every program to save
// (Qt's commitDataRequest and saveStateRequest), and the logout may still be cancelled
// then (another program asking about unsaved work, the user pressing Cancel), so the
// clock goes on through the question and after a cancelled logout.

#include <functional>
#include <memory>

namespace platform {

class SessionEnd {
public:
    virtual ~SessionEnd() = default;
    // `ending` runs on the user-interface thread, from the event loop, when the session
    // ends, once. Installed once; it stays for the whole run.
    virtual void watch(std::function<void()> ending) = 0;
};

// Tests get a watcher that never fires unless they install one of their own; main()
// installs the desktop's with installDesktopSessionEnd(). Once the application's event
// loop has ended, the desktop's ends the process at once on SIGTERM or SIGHUP: nothing
// is left to store then, and nothing would read the signal any more.
SessionEnd& sessionEnd();
void setSessionEnd(std::unique_ptr<SessionEnd> replacement); // nullptr: the silent one
void installDesktopSessionEnd();

// Ends the process now, with the given status, flushing only the program's own output:
// the C library's end (exit()) would flush and close every open stream, the sound
// output's among them, and an output that is not read (a stalled sound server, a FIFO
// nobody reads) would hold the process for as long.
[[noreturn]] void endProgramNow(int status = 0);

} // namespace platform
