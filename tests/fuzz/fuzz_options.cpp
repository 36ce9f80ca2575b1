// Arbitrary bytes as clockopts.fil: loading never fails on content, never reads past the
// record, and every field decodes to a defined value.
#include "Options.h"
#include "platform/ProgramFile.h"
#include "../fakes/FixedProgramFile.h"
#include "ScratchFolder.h"

#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // A static initialiser runs once, so the folder and program file are set up for the first
    // input and reused by the later ones.
    static const bool installed = [] {
        const QString program = scratchFolder("brinlow-fuzz-options") + QStringLiteral("brinlow");
        platform::setProgramFile(std::make_unique<FixedProgramFile>(program));
        return true;
    }();
    (void)installed;
    {
        // The inner block closes the file, which flushes the bytes before LoadOptions() reads
        // them.
        QFile f(OptionsFileName());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    OptionsRecord record;
    LoadOptions(record);
    // An input of 240 bytes or more must arrive unchanged in the record; a shorter one skips this
    // comparison.
    if (size >= 240 && std::memcmp(&record, data, 240) != 0)
        std::abort();

    platform::DateParts date;
    platform::TimeParts time;
    // The result is ignored on purpose: the ranges below must hold even when arbitrary bytes make
    // no usable time.
    platform::DecodeDateTime(record.AlarmTime, date, time);
    if (time.hour < 0 || time.hour > 23 || time.minute > 59 || time.second > 59 || time.msec > 999)
        std::abort();
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31)
        std::abort();
    if (AlarmSoundFileOf(record).size() > MaxAlarmSoundFileLength)
        std::abort();
    return 0;
}
