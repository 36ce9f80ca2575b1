#pragma once
// A desktop that records what a ringing alarm asks of it: the wake-ups started and ended,
// and the screen kept awake.

#include "platform/Desktop.h"

#include <QString>

class RecordingDesktop {
public:
    RecordingDesktop()
    {
        auto desktop = std::make_unique<Desktop>(*this);
        platform::setDesktop(std::move(desktop));
    }
    ~RecordingDesktop() { platform::setDesktop(nullptr); }

    int wakeRequests = 0;       // wake-ups started, asking again while one is under way not counted
    bool waking = false;        // a wake-up is under way: started and not stopped
    bool keptAwake = false;     // the screen is being kept from blanking
    int keepAwakeRequests = 0;  // inhibitions asked for, asking again while held not counted
    QString keepAwakeReason;

private:
    class Desktop final : public platform::Desktop {
    public:
        explicit Desktop(RecordingDesktop& record) : record_(record) {}
        void wakeScreen() override
        {
            if (!record_.waking)
                ++record_.wakeRequests;
            record_.waking = true;
        }
        void stopWaking() override { record_.waking = false; }
        void keepScreenAwake(const QString& reason) override
        {
            if (!record_.keptAwake)
                ++record_.keepAwakeRequests;
            record_.keptAwake = true;
            record_.keepAwakeReason = reason;
        }
        void letScreenSleep() override { record_.keptAwake = false; }

    private:
        RecordingDesktop& record_;
    };
};
