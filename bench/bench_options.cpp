// The options record as its users meet it: read the stored record, change a field, write
// all 240 bytes back, in a temporary program folder.
#include "Options.h"
#include "../tests/fakes/FixedProgramFile.h"
#include "platform/ProgramFile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Declare one before the first options call and keep it in scope: it redirects the program's path
// for the whole process until its destructor passes null.
class TemporaryProgramFolder {
public:
    TemporaryProgramFolder()
    {
        platform::setProgramFile(std::make_unique<FixedProgramFile>(dir_.path() + QStringLiteral("/brinlow")));
    }
    // This body runs before dir_ is destroyed, so the fake path is withdrawn while its folder
    // still exists.
    ~TemporaryProgramFolder() { platform::setProgramFile(nullptr); }
    bool valid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

void BM_OptionsRoundTrip(benchmark::State& state)
{
    TemporaryProgramFolder folder;
    // Without a folder dir_.path() is empty and the program path would be "/brinlow", so the
    // benchmark stops before it saves.
    if (!folder.valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    OptionsRecord record = DefaultOptions();
    // Stored once untimed, so the first timed load already finds a record.
    SaveOptions(record);
    for (auto _ : state) {
        LoadOptions(record);
        // Each pass loads what the last one saved, so after n passes WindowLeft is its default
        // plus n.
        record.WindowLeft += 1;
        SaveOptions(record);
    }
    benchmark::DoNotOptimize(record);
}
BENCHMARK(BM_OptionsRoundTrip);

void BM_LoadOptions(benchmark::State& state)
{
    TemporaryProgramFolder folder;
    if (!folder.valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    OptionsRecord record = DefaultOptions();
    SaveOptions(record);
    for (auto _ : state) {
        LoadOptions(record);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_LoadOptions);

void BM_SaveOptions(benchmark::State& state)
{
    TemporaryProgramFolder folder;
    if (!folder.valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    OptionsRecord record = DefaultOptions();
    for (auto _ : state) {
        // Nothing is loaded here; the change accumulates in record alone, so successive saves
        // differ.
        record.WindowTop += 1;
        SaveOptions(record);
    }
}
BENCHMARK(BM_SaveOptions);

} // namespace
