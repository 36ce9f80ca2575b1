#pragma once
// The shell's "open": a file or web address opens with the desktop's handler for it; a
// program is started with its parameters. Nothing waits for what was started, and the
// outcome is not reported: callers ignore it, as the shell's result tells them nothing
// they could act on.

#include <QString>
#include <memory>

namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // A program path with parameters is started; anything else is opened by its handler.
    virtual void open(const QString& target, const QString& parameters) = 0;
};

Shell& shell();
// nullptr restores the desktop's own.
void setShell(std::unique_ptr<Shell> replacement);

} // namespace platform
