#pragma once
// The desktop's own date and time settings program, where one is installed.

#include <QString>
#include <QStringList>

namespace platform {

struct SettingsProgram {
    QString program; // full path; empty when the desktop has none
    QStringList arguments;
};

// The first of these found on PATH, each opened at its date and time page:
// GNOME's gnome-control-center, KDE Plasma's systemsettings (then the older
// systemsettings5), Cinnamon's cinnamon-settings. Other desktops have no graphical
// date and time settings of their own.
SettingsProgram DateTimeSettingsProgram();

} // namespace platform
