#pragma once
// A folder of the fuzz target's own for the file it writes per input: in memory where
// there is a memory file system, removed with its files when the run ends.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdlib>
#include <unistd.h>

// The folder's path, ending in '/'; prefix names the target ("brinlow-fuzz-mask").
inline QString scratchFolder(const char* prefix)
{
    static QString path;
    if (path.isEmpty()) {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            QByteArray name = QByteArray(base) + '/' + prefix + "-XXXXXX";
            if (::mkdtemp(name.data())) {
                path = QString::fromLocal8Bit(name) + QLatin1Char('/');
                // libFuzzer ends a run with exit(): a run that found nothing leaves nothing.
                std::atexit([] { QDir(path).removeRecursively(); });
                return path;
            }
        }
        std::abort();
    }
    return path;
}
