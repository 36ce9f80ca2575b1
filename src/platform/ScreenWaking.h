#pragma once
// The pacing of a screen wake-up, apart from the requests themselves: a round of requests
// to the desktop, and while no request of a round was taken, another round a moment after
// its answers are in, a hundred more at most; beside it, the pointer moved a little and
// put back a moment later. Everything runs on timers and answers: start() returns at
// once, and stop() ends it wherever it stands.

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>

namespace platform {

class ScreenWaking : public QObject {
public:
    struct Ways {
        // Sends one round of requests; calls its argument once, with true when one of
        // them was taken, when the round's answers are in (or have timed out).
        std::function<void(std::function<void(bool taken)>)> askRound;
        std::function<QPoint()> cursorPos;
        std::function<void(const QPoint&)> setCursorPos;
    };

    static constexpr int Retries = 100;     // rounds after the first while none is taken
    static constexpr int RetryWaitMs = 10;  // between a refused round and the next
    static constexpr int PointerNudge = 15; // pixels right and up
    static constexpr int NudgeWaitMs = 100; // before the pointer goes back

    explicit ScreenWaking(Ways ways);

    // Starts a wake-up; nothing when one is under way.
    void start();
    // Ends the wake-up: a round still awaited is disregarded, and a pointer moved away is
    // put back now.
    void stop();
    // A round awaited or due, or the pointer still moved away.
    bool running() const;

private:
    void askRound();
    void roundAnswered(unsigned round, bool taken);
    void putPointerBack();

    Ways ways_;
    QTimer retry_;
    QTimer nudgeBack_;
    unsigned round_ = 0;    // numbers every round, so a late answer of an old one is known
    bool awaiting_ = false; // a round's answer is awaited
    int retriesLeft_ = 0;
    QPoint pointerHome_;
};

} // namespace platform
