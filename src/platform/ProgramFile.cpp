#include "platform/ProgramFile.h"

#include <QFile>
#include <climits>
#include <unistd.h>

namespace platform {

namespace {
QString& overridePath()
{
    static QString path;
    return path;
}
} // namespace

QString ProgramFilePath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

void SetProgramFilePathForTesting(const QString& path) { overridePath() = path; }

} // namespace platform
