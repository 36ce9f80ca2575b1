#pragma once
// Whether the desktop has a tray for the clock's icon right now: an XEmbed tray (the
// system tray selection of the X screen is owned) or a StatusNotifierItem host (an
// org.kde.StatusNotifierWatcher on the session bus). Where there is none, a clock put
// away into the tray could never be brought back.

#include <memory>

namespace platform {

class SystemTray {
public:
    virtual ~SystemTray() = default;
    virtual bool available() = 0;
};

SystemTray& systemTray();
// nullptr restores the desktop's own (QSystemTrayIcon::isSystemTrayAvailable()).
void setSystemTray(std::unique_ptr<SystemTray> replacement);

} // namespace platform
