#pragma once
// The full path of the running program file, as the system reports it. Tests install a
// path in a temporary program folder, so that every file the program reads and writes
// lies there instead of beside the test binary.

#include <QString>
#include <memory>

namespace platform {

class ProgramFile {
public:
    virtual ~ProgramFile() = default;
    virtual QString path() = 0;
};

ProgramFile& programFile();
// nullptr restores the running program's own path.
void setProgramFile(std::unique_ptr<ProgramFile> replacement);

// programFile().path()
QString ProgramFilePath();

} // namespace platform
