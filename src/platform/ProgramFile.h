#pragma once
// The full path of the running program file, as the system reports it, and the folder an
// administrator keeps the program's system-wide settings in. Tests install a path in a
// temporary program folder, and a system folder of their own, so that every file the
// program reads and writes lies there instead of beside the test binary or in /etc.

#include <QString>
#include <memory>

namespace platform {

class ProgramFile {
public:
    virtual ~ProgramFile() = default;
    virtual QString path() = 0;
    // <sysconfdir>/brinlow/ as the build was configured (BRINLOW_SYSCONFDIR; /etc/brinlow/
    // for the package), ending in '/'. It may not exist. A build with the tests takes
    // $BRINLOW_TEST_SYSCONFDIR/brinlow/ instead where that is set (the end-to-end tests).
    virtual QString systemSettingsFolder();
};

ProgramFile& programFile();
// nullptr restores the running program's own path.
void setProgramFile(std::unique_ptr<ProgramFile> replacement);

// programFile().path()
QString ProgramFilePath();

} // namespace platform
