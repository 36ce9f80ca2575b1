/*
 * Asks Qt afresh on each call and keeps no answer, so the result can change between calls; the
 * slot lets another implementation stand in.
 */
#include "platform/SystemTray.h"
#include "platform/ServiceSlot.h"

#include <QSystemTrayIcon>

namespace platform {

namespace {

class DesktopSystemTray final : public SystemTray {
public:
    bool available() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
};

ServiceSlot<SystemTray, DesktopSystemTray> slot;

} // namespace

SystemTray& systemTray() { return slot.get(); }

void setSystemTray(std::unique_ptr<SystemTray> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
