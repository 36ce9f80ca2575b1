#include "platform/ScreenWaking.h"

#include <exception>

namespace platform {

ScreenWaking::ScreenWaking(Ways ways) : ways_(std::move(ways))
{
    retry_.setSingleShot(true);
    retry_.setInterval(RetryWaitMs);
    connect(&retry_, &QTimer::timeout, this, [this] { askRound(); });
    nudgeBack_.setSingleShot(true);
    nudgeBack_.setInterval(NudgeWaitMs);
    connect(&nudgeBack_, &QTimer::timeout, this, [this] { putPointerBack(); });
}

void ScreenWaking::start()
{
    if (running())
        return;
    retriesLeft_ = Retries;
    askRound();
    // The pointer does not wait for the screen saver's answers: a service that is slow to
    // answer, or never does, would otherwise hold back the one request every desktop takes.
    try {
        pointerHome_ = ways_.cursorPos();
        ways_.setCursorPos(pointerHome_ + QPoint(PointerNudge, -PointerNudge));
        nudgeBack_.start();
    } catch (...) {
        // Where the pointer cannot be read or moved, the screen saver's requests remain.
    }
}

void ScreenWaking::stop()
{
    ++round_;
    awaiting_ = false;
    retry_.stop();
    if (nudgeBack_.isActive()) {
        nudgeBack_.stop();
        putPointerBack();
    }
}

bool ScreenWaking::running() const { return awaiting_ || retry_.isActive() || nudgeBack_.isActive(); }

void ScreenWaking::askRound()
{
    const unsigned round = ++round_;
    awaiting_ = true;
    try {
        ways_.askRound([this, round](bool taken) { roundAnswered(round, taken); });
    } catch (...) {
        // A round that cannot even be sent counts as refused.
        roundAnswered(round, false);
    }
}

void ScreenWaking::roundAnswered(unsigned round, bool taken)
{
    if (round != round_ || !awaiting_)
        return; // stopped since, or answered twice
    awaiting_ = false;
    if (taken || retriesLeft_ <= 0)
        return;
    --retriesLeft_;
    retry_.start();
}

void ScreenWaking::putPointerBack()
{
    try {
        ways_.setCursorPos(pointerHome_);
    } catch (...) {
    }
}

} // namespace platform
