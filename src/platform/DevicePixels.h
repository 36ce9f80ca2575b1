#pragma once
// The desktop in device pixels, the screen's own, and back. A window's place stored in
// device pixels means the same spot on the screen whatever the scale of the run that
// reads it; Qt places windows in logical pixels, which at scale 2 are two device pixels.
// Qt keeps each screen's top left corner where the device pixels put it and scales from
// there, so a point on a screen is that corner plus its offset times the screen's scale.

#include <QList>
#include <QPoint>
#include <QRect>

class QScreen;

namespace platform {

struct ScaledScreen {
    QRect logical;      // where Qt puts the screen, in logical pixels
    qreal scale = 1.0;  // device pixels per logical pixel
};

ScaledScreen scaledScreen(const QScreen* screen);
// Every screen of the desktop, as Qt has them now.
QList<ScaledScreen> desktopScreens();

// The screen's place in device pixels.
QRect deviceGeometry(const ScaledScreen& screen);
// The smallest rectangle holding every screen, in device pixels; empty without screens.
QRect deviceDesktop(const QList<ScaledScreen>& screens);

QPoint toDevicePixels(const QPoint& logical, const ScaledScreen& screen);
// Through the screen that holds the point, or the one nearest to it: a point off every
// screen is taken as on the nearest one's scale. The point itself without screens.
QPoint toLogicalPixels(const QPoint& device, const QList<ScaledScreen>& screens);

} // namespace platform
