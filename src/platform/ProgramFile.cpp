#include "platform/ProgramFile.h"
#include "platform/ServiceSlot.h"

#include <QFile>
#include <climits>
#include <unistd.h>

namespace platform {

// BRINLOW_SYSCONFDIR is the build setting of that name (CMakeLists.txt).
QString ProgramFile::systemSettingsFolder()
{
#ifdef BRINLOW_TEST_SYSCONFDIR_VARIABLE
    // A build with the tests: the end-to-end tests run this program with a system folder
    // of their own, so that a list an installed package put into the machine's /etc never
    // reaches them. A build without the tests (the package's) has no such way round /etc.
    const QString ownFolder = qEnvironmentVariable("BRINLOW_TEST_SYSCONFDIR");
    if (!ownFolder.isEmpty())
        return ownFolder + QStringLiteral("/brinlow/");
#endif
    return QFile::decodeName(BRINLOW_SYSCONFDIR "/brinlow/");
}

namespace {

class RunningProgramFile final : public ProgramFile {
public:
    QString path() override
    {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return {};
        return QFile::decodeName(QByteArray(buffer, int(n)));
    }
};

ServiceSlot<ProgramFile, RunningProgramFile> slot;

} // namespace

ProgramFile& programFile() { return slot.get(); }

void setProgramFile(std::unique_ptr<ProgramFile> replacement) { slot.set(std::move(replacement)); }

QString ProgramFilePath() { return programFile().path(); }

} // namespace platform
