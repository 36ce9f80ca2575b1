// The cost of one tick of the clock window in a minute without bells: the face set to
// the time, the counters, and every fourth tick the bell and alarm check.
#include "ClockCore.h"
#include "ClockUnit.h"

#include "platform/LocalTime.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Ten past ten: no full or half hour, so nothing is struck.
class QuietMinute {
public:
    QuietMinute() { platform::setLocalTime(std::make_unique<Clock>()); }
    ~QuietMinute() { platform::setLocalTime(nullptr); }

private:
    class Clock final : public platform::LocalTime {
    public:
        platform::TDateTime now() override
        {
            return platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(10, 10, 10, 0);
        }
    };
};

void BM_TickWithoutStrike(benchmark::State& state)
{
    QuietMinute quiet;
    TClockForm form;
    for (auto _ : state)
        form.Core->Timer1Timer();
}
BENCHMARK(BM_TickWithoutStrike);

// The tick with the repaint of the face it asks for, as the event loop then does it.
void BM_TickWithRepaint(benchmark::State& state)
{
    QuietMinute quiet;
    TClockForm form;
    form.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        form.Core->Timer1Timer();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TickWithRepaint);

} // namespace
