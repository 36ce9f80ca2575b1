// The pacing of a screen wake-up: rounds of requests while none is taken, a hundred more
// at most, each sent only once the last one's answers are in; the pointer moved a little
// and put back; and all of it ended by stop(), answers that come late disregarded.
#include "platform/ScreenWaking.h"

#include "fakes/EventsUntil.h"

#include <QList>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using platform::ScreenWaking;

// Lets the event loop run for a while: for what must not happen in that time.
void dispatchFor(int ms)
{
    EventsUntil([] { return false; }, ms);
}

// A desktop whose answers the test gives: each round's answer is held until answer().
struct HeldDesktop {
    QList<std::function<void(bool)>> rounds; // every round asked, its answer
    QPoint pointer{400, 300};
    QList<QPoint> pointerMoves;

    ScreenWaking::Ways ways()
    {
        return {[this](std::function<void(bool)> done) { rounds << std::move(done); },
                [this] { return pointer; },
                [this](const QPoint& at) {
                    pointer = at;
                    pointerMoves << at;
                }};
    }
    void answer(int round, bool taken) { rounds.at(round)(taken); }
};

TEST(ScreenWaking, RoundsGoOnWhileRefusedAHundredMoreAtMost)
{
    struct Case {
        const char* name;
        int refusals;  // rounds refused before one is taken
        bool throws;   // the requests cannot even be sent
        int rounds;    // asked in all
    };
    const Case cases[] = {
        {"taken at once", 0, false, 1},
        {"taken at the second round", 1, false, 2},
        {"taken at the sixth", 5, false, 6},
        {"taken at the last there is", 100, false, 101},
        {"never taken", 1000, false, 101},
        {"never sent", 0, true, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        ScreenWaking waking({[&](std::function<void(bool)> done) {
                                 const bool taken = ++asked > c.refusals;
                                 if (c.throws)
                                     throw std::runtime_error("no bus");
                                 // Answered from the event loop, as the desktop's services answer.
                                 QTimer::singleShot(1, [done, taken] { done(taken); });
                             },
                             [] { return QPoint(); }, [](const QPoint&) {}});
        waking.start();
        ASSERT_TRUE(EventsUntil([&] { return !waking.running(); }));
        EXPECT_EQ(asked, c.rounds);
    }
}

TEST(ScreenWaking, StartReturnsAtOnceAndTheNextRoundWaitsForTheLastOnesAnswers)
{
    HeldDesktop desktop;
    ScreenWaking waking(desktop.ways());
    waking.start();
    EXPECT_EQ(desktop.rounds.size(), 1);
    EXPECT_TRUE(waking.running());
    // The pointer goes right and up at once and comes back a moment later, however long
    // the screen saver takes to answer.
    EXPECT_EQ(desktop.pointerMoves, (QList<QPoint>{{415, 285}}));
    ASSERT_TRUE(EventsUntil([&] { return desktop.pointerMoves.size() == 2; }));
    EXPECT_EQ(desktop.pointer, QPoint(400, 300));
    // Asking again while a wake-up is under way starts nothing new.
    waking.start();
    EXPECT_EQ(desktop.rounds.size(), 1);
    EXPECT_EQ(desktop.pointerMoves.size(), 2);
    // Unanswered, no second round is sent.
    dispatchFor(50);
    EXPECT_EQ(desktop.rounds.size(), 1);
    desktop.answer(0, false);
    ASSERT_TRUE(EventsUntil([&] { return desktop.rounds.size() == 2; }));
    desktop.answer(1, true);
    EXPECT_FALSE(waking.running());
    // A second answer to the same round changes nothing.
    desktop.answer(0, false);
    dispatchFor(50);
    EXPECT_EQ(desktop.rounds.size(), 2);
}

TEST(ScreenWaking, StopEndsTheRoundsAndPutsThePointerBackAtOnce)
{
    HeldDesktop desktop;
    ScreenWaking waking(desktop.ways());
    waking.start();
    waking.stop();
    EXPECT_FALSE(waking.running());
    EXPECT_EQ(desktop.pointerMoves, (QList<QPoint>{{415, 285}, {400, 300}}));
    // The stopped round's refusal, arriving late, sends no other round.
    desktop.answer(0, false);
    dispatchFor(50);
    EXPECT_EQ(desktop.rounds.size(), 1);
    EXPECT_FALSE(waking.running());

    // A new wake-up after it counts its own rounds: the old round's answers stay disregarded.
    waking.start();
    ASSERT_EQ(desktop.rounds.size(), 2);
    desktop.answer(0, true);
    EXPECT_TRUE(waking.running());
    desktop.answer(1, true);
    ASSERT_TRUE(EventsUntil([&] { return !waking.running(); }));
    EXPECT_EQ(desktop.pointer, QPoint(400, 300));
}

TEST(ScreenWaking, StoppedWhileARetryIsDueSendsNoMore)
{
    HeldDesktop desktop;
    ScreenWaking waking(desktop.ways());
    waking.start();
    desktop.answer(0, false); // the next round is due in a moment
    EXPECT_TRUE(waking.running());
    waking.stop();
    dispatchFor(5 * ScreenWaking::RetryWaitMs);
    EXPECT_EQ(desktop.rounds.size(), 1);
    EXPECT_FALSE(waking.running());
}

} // namespace
