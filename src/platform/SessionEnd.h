#pragma once
// The end of the desktop session: the session manager's request to save and quit, and
// the signals a session sends its programs as it goes down (SIGTERM, SIGHUP). The
// program ends at once when it comes, without closing its windows, so nothing is stored.

#include <functional>
#include <memory>

namespace platform {

class SessionEnd {
public:
    virtual ~SessionEnd() = default;
    // `ending` runs on the user-interface thread, from the event loop, when the session
    // ends. Installed once; it stays for the whole run.
    virtual void watch(std::function<void()> ending) = 0;
};

// Tests get a watcher that never fires unless they install one of their own; main()
// installs the desktop's with installDesktopSessionEnd().
SessionEnd& sessionEnd();
void setSessionEnd(std::unique_ptr<SessionEnd> replacement); // nullptr: the silent one
void installDesktopSessionEnd();

// Ends the process now, with the normal at-exit clean-up.
[[noreturn]] void endProgramNow();

} // namespace platform
