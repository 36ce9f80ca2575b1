/*
 * Works out the program's folders, cuts and completes paths, waits while events are dispatched,
 * and reads registry strings. The program folder comes from cutting the program file's path with
 * FolderOfPath, and the writability test starts from that result. The functions keep no state of
 * their own here; the registry, the program file and the tick count are reached through the
 * platform layer.
 */
#include "common_unit.h"

#include "platform/ProgramFile.h"
#include "platform/TickCount.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QTimer>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString AppFolder() { return FolderOfPath(platform::ProgramFilePath()); }

QString UserSettingsFolder()
{
    // $XDG_CONFIG_HOME when it is an absolute path, ~/.config otherwise (a relative one is
    // ignored, as the XDG base directory rules say).
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable gives an empty string, which fails this test just as a relative path does.
    if (!config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/brinlow/");
}

QString SystemSettingsFolder() { return platform::programFile().systemSettingsFolder(); }

bool AppFolderWritable()
{
    const QByteArray folder = QFile::encodeName(AppFolder());
    // stat and access need a name, so an empty folder is tested as the current directory.
    const char* name = folder.isEmpty() ? "." : folder.constData();
    struct stat st {};
    if (::stat(name, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Creating a file in a folder takes search permission as well as write permission, hence X_OK.
    // With mode 0555 access can succeed for root, but the missing write bits still give false.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(name, W_OK | X_OK) == 0;
}

QString FolderOfPath(QString path)
{
    const qsizetype backslash = path.indexOf(QLatin1Char('\\')) + 1; // positions count from 1
    const qsizetype slash = path.indexOf(QLatin1Char('/')) + 1;
    // Position 0 means absent. In "/a\b" the slash is at 1 and the backslash at 3, so the
    // backslash is the separator and the result is "/a\".
    const QChar separator = slash < backslash ? QLatin1Char('\\') : QLatin1Char('/');
    if (!path.contains(separator))
        return path;
    while (!path.endsWith(separator) && path.size() > 2)
        path.chop(1);
    return path;
}

QString AddTrailingBackslash(const QString& s)
{
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('\\')))
        return s + QLatin1Char('\\');
    return s;
}

void PumpWait(std::int32_t ms)
{
    const std::uint32_t start = platform::TickCount();
    // Widening before taking the absolute value keeps the most negative ms from overflowing; -50
    // waits as long as 50.
    const std::int64_t wanted = std::llabs(std::int64_t(ms));
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (;;) {
        // A signed difference keeps a wrap of the tick count from lengthening the wait.
        const std::int64_t elapsed = std::llabs(std::int64_t(std::int32_t(platform::TickCount() - start)));
        if (elapsed >= wanted || !dispatcher)
            return;
        // WaitForMoreEvents sleeps until something arrives, so without this timer a quiet program
        // might never wake to check the elapsed time.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(int(std::min<std::int64_t>(wanted, INT32_MAX)));
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString ReadRegistryString(platform::RegistryRoot root, const QString& keyPath, const QString& valueName)
{
    try {
        const auto& reg = platform::registry();
        if (!reg.keyExists(root, keyPath))
            return {};
        const auto value = reg.value(root, keyPath, valueName);
        if (!value || value->data.isEmpty())
            return {};
        if (value->type != platform::RegistryType::String && value->type != platform::RegistryType::ExpandString)
            return {};
        QByteArray bytes = value->data;
        // Stored data may carry a terminating zero and bytes after it; "ab\0cd" reads as "ab".
        const qsizetype zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        return QString::fromLocal8Bit(bytes);
    } catch (...) {
        return {};
    }
}

QFont FontOf(const QString& family, int pixelHeight, QFont::StyleHint hint)
{
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setStyleHint(hint);
    return font;
}
