#pragma once
// What a ringing alarm asks of the desktop: keep the screen from blanking while it rings,
// wake a screen that has blanked, and move the pointer a little, which counts as user
// input.

#include <QPoint>
#include <QString>
#include <memory>

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Switches the screen saver off and wakes the screen, through whatever the running
    // desktop offers. False when nothing took the request.
    virtual bool screenSaverOff() = 0;
    // Keeps the screen from blanking until letScreenSleep(). Asking again while it is
    // kept awake changes nothing. False when nothing took the request.
    virtual bool keepScreenAwake(const QString& reason) = 0;
    // Ends what keepScreenAwake() started; nothing when it holds nothing.
    virtual void letScreenSleep() = 0;
    virtual QPoint cursorPos() = 0;
    virtual void setCursorPos(const QPoint& position) = 0;
};

Desktop& desktop();
// nullptr restores the desktop's own.
void setDesktop(std::unique_ptr<Desktop> replacement);

} // namespace platform
