/*
 * Converts between Qt's logical pixels and device pixels, scaling only the offset from a screen's
 * top left corner. Going to device pixels the caller names the screen; coming back, the screen is
 * picked by comparing the point with each one's device rectangle. Screens are passed in as plain
 * values, so no state is kept here.
 */
#include "platform/DevicePixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// How far a point lies outside a rectangle, along both axes together; 0 inside it.
qint64 distance(const QPoint& p, const QRect& r)
{
    // QRect's right() is left + width - 1, so with left 0 and width 100, x = 99 is inside and x =
    // 100 is 1 away.
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

// Device pixels to logical ones along one axis, rounded down: a device pixel that lies
// inside a logical one belongs to it.
int fromDevice(int device, int origin, qreal scale)
{
    // A plain cast would round towards zero: with origin 0 and scale 2, device -1 must give -1,
    // not 0.
    return origin + int(std::floor((qint64(device) - origin) / scale));
}

int toDevice(int logical, int origin, qreal scale)
{
    return origin + int(std::lround((qint64(logical) - origin) * scale));
}

} // namespace

ScaledScreen scaledScreen(const QScreen* screen) { return {screen->geometry(), screen->devicePixelRatio()}; }

QList<ScaledScreen> desktopScreens()
{
    QList<ScaledScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << scaledScreen(screen);
    return screens;
}

QRect deviceGeometry(const ScaledScreen& screen)
{
    const QRect& r = screen.logical;
    return {r.topLeft(), QSize(int(std::lround(r.width() * screen.scale)), int(std::lround(r.height() * screen.scale)))};
}

QRect deviceDesktop(const QList<ScaledScreen>& screens)
{
    // Starts as a null rectangle, which a union ignores, so the origin is not drawn in.
    QRect desktop;
    for (const ScaledScreen& screen : screens)
        desktop |= deviceGeometry(screen);
    return desktop;
}

QPoint toDevicePixels(const QPoint& logical, const ScaledScreen& screen)
{
    const QPoint origin = screen.logical.topLeft();
    return {toDevice(logical.x(), origin.x(), screen.scale), toDevice(logical.y(), origin.y(), screen.scale)};
}

QPoint toLogicalPixels(const QPoint& device, const QList<ScaledScreen>& screens)
{
    const ScaledScreen* nearest = nullptr;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const ScaledScreen& screen : screens) {
        const qint64 d = distance(device, deviceGeometry(screen));
        // A tie keeps the earlier screen in the list.
        if (d < nearestDistance) {
            nearest = &screen;
            nearestDistance = d;
        }
    }
    if (!nearest)
        return device;
    const QPoint origin = nearest->logical.topLeft();
    return {fromDevice(device.x(), origin.x(), nearest->scale), fromDevice(device.y(), origin.y(), nearest->scale)};
}

} // namespace platform
