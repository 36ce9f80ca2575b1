#include "platform/DateTimeSettings.h"

#include <QStandardPaths>

namespace platform {

SettingsProgram DateTimeSettingsProgram()
{
    static const struct {
        const char* name;
        const char* page;
    } candidates[] = {
        {"gnome-control-center", "datetime"},
        {"systemsettings", "kcm_clock"},
        {"systemsettings5", "kcm_clock"},
        {"cinnamon-settings", "calendar"},
    };
    for (const auto& c : candidates) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(c.name));
        if (!path.isEmpty())
            return {path, {QString::fromLatin1(c.page)}};
    }
    return {};
}

} // namespace platform
