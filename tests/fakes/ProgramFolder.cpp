#include "fakes/ProgramFolder.h"

#include "platform/ProgramFile.h"

#include <QFile>
#include <stdexcept>

ProgramFolder::ProgramFolder()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary program folder");
    platform::SetProgramFilePathForTesting(path() + QStringLiteral("brinlow"));
}

ProgramFolder::~ProgramFolder() { platform::SetProgramFilePathForTesting({}); }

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
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool ProgramFolder::exists(const QString& name) const { return QFile::exists(file(name)); }
