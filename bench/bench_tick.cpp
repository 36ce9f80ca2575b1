// The cost of one tick of the clock window in a minute without bells: the face set to
// the time, the counters, and every fourth tick the bell and alarm check.
#include "ClockUnit.h"

#include "platform/LocalTime.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Ten past ten: no full or half hour, so nothing is struck.
platform::TDateTime QuietMinute()
{
    return platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(10, 10, 10, 0);
}

void BM_TickWithoutStrike(benchmark::State& state)
{
    platform::SetNowForTesting(QuietMinute);
    TClockForm form;
    for (auto _ : state)
        form.Timer1Timer();
    platform::SetNowForTesting({});
}
BENCHMARK(BM_TickWithoutStrike);

// The tick with the repaint of the face it asks for, as the event loop then does it.
void BM_TickWithRepaint(benchmark::State& state)
{
    platform::SetNowForTesting(QuietMinute);
    TClockForm form;
    form.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        form.Timer1Timer();
        QCoreApplication::processEvents();
    }
    platform::SetNowForTesting({});
}
BENCHMARK(BM_TickWithRepaint);

} // namespace
