// The SNTP codec and the server list reader: what one synchronization costs in the
// program's own code, apart from the network.
#include "Sntp.h"
#include "TimeServers.h"

#include <QtEndian>
#include <benchmark/benchmark.h>

namespace {

void BM_BuildRequest(benchmark::State& state)
{
    std::uint64_t originate = 0x0123456789ABCDEFull;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sntp::BuildRequest(originate));
        ++originate;
    }
}
BENCHMARK(BM_BuildRequest);

void BM_CheckAndConvertReply(benchmark::State& state)
{
    constexpr std::uint64_t originate = 0x1122334455667788ull;
    std::uint8_t reply[48] = {0x1C, 2};
    qToBigEndian(originate, reply + 24);
    qToBigEndian<std::uint64_t>(0xE93C7F0080000000ull, reply + 40);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sntp::CheckReply(reply, sizeof reply, originate));
        benchmark::DoNotOptimize(sntp::TransmitTimeOf(reply));
    }
}
BENCHMARK(BM_CheckAndConvertReply);

void BM_ZoneBiasDays(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sntp::ZoneBiasDays());
}
BENCHMARK(BM_ZoneBiasDays);

// One attempt reads the list twice: once to count, once to fetch the drawn line.
void BM_PickLineOfList(benchmark::State& state)
{
    QByteArray list;
    for (int i = 0; i < state.range(0); ++i)
        list += QByteArray::number(i) + ".pool.ntp.org\r\n";
    LineDraw draw;
    for (auto _ : state) {
        const auto n = CountServerLines(list);
        benchmark::DoNotOptimize(ServerLine(list, draw.draw(std::uint32_t(n))));
    }
}
BENCHMARK(BM_PickLineOfList)->Arg(5)->Arg(1000);

} // namespace
