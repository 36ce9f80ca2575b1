#pragma once
// A desktop that records the screen saver requests and pointer moves of a ringing alarm.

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
    QPoint pointer{400, 300};
    QList<QPoint> pointerMoves; // every position the pointer was put at

private:
    class Desktop final : public platform::Desktop {
    public:
        explicit Desktop(RecordingDesktop& record) : record_(record) {}
        bool screenSaverOff() override { return ++record_.screenSaverCalls > record_.refusals; }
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
