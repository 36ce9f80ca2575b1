/*
 * Finds an installed settings program and pairs its full path with the argument that names its
 * page; callers reach the search through a slot whose content can be replaced.
 */
#include "platform/DateTimeSettings.h"
#include "platform/ServiceSlot.h"

#include <QStandardPaths>

namespace platform {

namespace {

class DesktopDateTimeSettings final : public DateTimeSettings {
public:
    SettingsProgram program() override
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
        // What counts is which program is installed, not which desktop is running: with both
        // gnome-control-center and systemsettings on PATH, the earlier entry is returned.
        for (const auto& c : candidates) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(c.name));
            if (!path.isEmpty())
                return {path, {QString::fromLatin1(c.page)}};
        }
        return {};
    }
};

ServiceSlot<DateTimeSettings, DesktopDateTimeSettings> slot;

} // namespace

DateTimeSettings& dateTimeSettings() { return slot.get(); }

void setDateTimeSettings(std::unique_ptr<DateTimeSettings> replacement) { slot.set(std::move(replacement)); }

SettingsProgram DateTimeSettingsProgram() { return dateTimeSettings().program(); }

} // namespace platform
