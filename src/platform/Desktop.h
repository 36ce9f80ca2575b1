#pragma once
// What a ringing alarm asks of the desktop: keep the screen from blanking while it rings,
// wake a screen that has blanked, and move the pointer a little, which counts as user
// input. Every request returns at once: the desktop's services answer when they answer
// (or never), and the clock's duties go on meanwhile.

#include <QString>
#include <memory>

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Starts waking the screen and returns at once: the screen saver is asked to end
    // through whatever the running desktop offers, again while nothing takes it (see
    // ScreenWaking for the pacing), and the pointer is moved a little and back. Asking
    // while a wake-up is under way starts nothing new.
    virtual void wakeScreen() = 0;
    // Ends a wake-up under way: no further requests, and a pointer still moved away is
    // put back at once.
    virtual void stopWaking() = 0;
    // Asks the desktop to keep the screen from blanking until letScreenSleep(); returns
    // at once. Asking again while it is held, or while the answer is awaited, changes
    // nothing.
    virtual void keepScreenAwake(const QString& reason) = 0;
    // Ends what keepScreenAwake() started. When its answer has not come yet, what it
    // holds is released as soon as it comes. Nothing when it holds nothing.
    virtual void letScreenSleep() = 0;
};

Desktop& desktop();
// nullptr restores the desktop's own.
void setDesktop(std::unique_ptr<Desktop> replacement);

} // namespace platform
