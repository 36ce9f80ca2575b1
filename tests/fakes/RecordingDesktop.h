#pragma once
// A desktop that records what a ringing alarm asks of it: the screen saver requests, the
// screen kept awake, and the pointer moves.

#include "platform/Desktop.h"

#include <QList>
#include <QPoint>

class RecordingDesktop {
public:
    RecordingDesktop()
    {
        auto desktop = std::make_unique<Desktop>(*this);
        platform::setDesktop(std::move(desktop));
    }
    ~RecordingDesktop() { platform::setDesktop(nullptr); }

    int screenSaverCalls = 0;
    int refusals = 0;           // how many requests are refused before one is taken
    bool keptAwake = false;     // the screen is being kept from blanking
    int keepAwakeRequests = 0;  // inhibitions taken, asking again while held not counted
    QString keepAwakeReason;
    QPoint pointer{400, 300};
    QList<QPoint> pointerMoves; // every position the pointer was put at

private:
    class Desktop final : public platform::Desktop {
    public:
        explicit Desktop(RecordingDesktop& record) : record_(record) {}
        bool screenSaverOff() override { return ++record_.screenSaverCalls > record_.refusals; }
        bool keepScreenAwake(const QString& reason) override
        {
            if (!record_.keptAwake)
                ++record_.keepAwakeRequests;
            record_.keptAwake = true;
            record_.keepAwakeReason = reason;
            return true;
        }
        void letScreenSleep() override { record_.keptAwake = false; }
        QPoint cursorPos() override { return record_.pointer; }
        void setCursorPos(const QPoint& position) override
        {
            record_.pointer = position;
            record_.pointerMoves << position;
        }

    private:
        RecordingDesktop& record_;
    };
};
