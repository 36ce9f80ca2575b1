#pragma once
// The desktop's own date and time settings program, where one is installed.

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

struct SettingsProgram {
    QString program; // full path; empty when the desktop has none
    QStringList arguments;
};

class DateTimeSettings {
public:
    virtual ~DateTimeSettings() = default;
    virtual SettingsProgram program() = 0;
};

// The desktop's: the first of these found on PATH, each opened at its date and time
// page: GNOME's gnome-control-center, KDE Plasma's systemsettings (then the older
// systemsettings5), Cinnamon's cinnamon-settings. Other desktops have no graphical date
// and time settings of their own.
DateTimeSettings& dateTimeSettings();
// nullptr restores the desktop's.
void setDateTimeSettings(std::unique_ptr<DateTimeSettings> replacement);

// dateTimeSettings().program()
SettingsProgram DateTimeSettingsProgram();

} // namespace platform
