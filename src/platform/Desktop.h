#pragma once
// What a ringing alarm asks of the desktop: switch the screen saver off and wake the
// screen, and move the pointer a little, which counts as user input.

#include <QPoint>
#include <memory>

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Switches the screen saver off for the rest of the session and wakes the screen.
    // False when nothing took the request.
    virtual bool screenSaverOff() = 0;
    virtual QPoint cursorPos() = 0;
    virtual void setCursorPos(const QPoint& position) = 0;
};

Desktop& desktop();
// nullptr restores the desktop's own.
void setDesktop(std::unique_ptr<Desktop> replacement);

} // namespace platform
