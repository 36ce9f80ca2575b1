#pragma once
// The full path of the running program file, as the system reports it. Tests point it
// at a temporary program folder, so that every file the program reads and writes lies
// there instead of beside the test binary.

#include <QString>

namespace platform {

QString ProgramFilePath();
// An empty path goes back to the running program's own.
void SetProgramFilePathForTesting(const QString& path);

} // namespace platform
