#include "platform/Shell.h"
#include "platform/ServiceSlot.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

namespace {

class DesktopShell final : public Shell {
public:
    void open(const QString& target, const QString& parameters) override
    {
        const QFileInfo file(target);
        if (file.isFile() && file.isExecutable()) {
            // Parameters are passed as separate arguments, never through a command
            // interpreter, so nothing in them can change what runs.
            QProcess::startDetached(target, QProcess::splitCommand(parameters));
            return;
        }
        const QUrl url = file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath()) : QUrl(target);
        QDesktopServices::openUrl(url);
    }
};

ServiceSlot<Shell, DesktopShell> slot;

} // namespace

Shell& shell() { return slot.get(); }

void setShell(std::unique_ptr<Shell> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
