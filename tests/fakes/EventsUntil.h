#pragma once
// Dispatches events until a condition holds or the time is up: a test waits on what it
// checks, never for a fixed time.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

// Returns the condition.
template <class Condition>
bool EventsUntil(Condition condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}
