/*
 * Builds the temporary folders, then points two process-wide settings at them: the installed
 * program file and XDG_CONFIG_HOME. The destructor puts both back, so two of these objects must
 * end in the reverse order of their making.
 */
#include "fakes/ProgramFolder.h"

#include "fakes/FixedProgramFile.h"
#include "platform/ProgramFile.h"

#include <QFile>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

ProgramFolder::ProgramFolder()
    : oldConfigHome_(qgetenv("XDG_CONFIG_HOME")), hadConfigHome_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    // Checked before anything global changes: the destructor does not run after a throw here, so
    // nothing would be put back.
    if (!dir_.isValid() || !config_.isValid() || !system_.isValid())
        throw std::runtime_error("cannot create a temporary program folder");
    platform::setProgramFile(std::make_unique<FixedProgramFile>(path() + QStringLiteral("brinlow"), systemPath()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
}

// The write bits return first, because the folder's members are destroyed after this body and
// could not remove files from a read-only folder.
ProgramFolder::~ProgramFolder()
{
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
    platform::setProgramFile(nullptr);
    // An unset variable and an empty one both read as empty bytes; only the flag tells them apart.
    if (hadConfigHome_)
        qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ProgramFolder::userPath() const { return config_.path() + QStringLiteral("/brinlow/"); }

QString ProgramFolder::userFile(const QString& name) const { return userPath() + name; }

QString ProgramFolder::systemPath() const { return system_.path() + QLatin1Char('/'); }

QString ProgramFolder::systemFile(const QString& name) const { return systemPath() + name; }

void ProgramFolder::makeReadOnly() const
{
    // 0555 keeps reading and searching, so existing files still open, but an ordinary user can't
    // create, rename or remove entries.
    if (::chmod(QFile::encodeName(dir_.path()).constData(), 0555) != 0)
        throw std::runtime_error("cannot make the program folder read-only");
}

QString ProgramFolder::path() const { return dir_.path() + QLatin1Char('/'); }

QString ProgramFolder::file(const QString& name) const { return path() + name; }

void ProgramFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray ProgramFolder::read(const QString& name) const
{
    QFile f(file(name));
    // A missing file and an empty one both give empty bytes; exists() tells them apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool ProgramFolder::exists(const QString& name) const { return QFile::exists(file(name)); }
