#include "fakes/ProgramFolder.h"

#include "platform/ProgramFile.h"

#include <QFile>
#include <memory>
#include <stdexcept>

namespace {

class File final : public platform::ProgramFile {
public:
    explicit File(QString path) : path_(std::move(path)) {}
    QString path() override { return path_; }

private:
    QString path_;
};

} // namespace

ProgramFolder::ProgramFolder()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary program folder");
    platform::setProgramFile(std::make_unique<File>(path() + QStringLiteral("brinlow")));
}

ProgramFolder::~ProgramFolder() { platform::setProgramFile(nullptr); }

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
