#include "platform/Regions.h"

#include <QBitmap>
#include <QPainter>

namespace platform {

QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0)
        return {};
    // Rasterise the shape, so the region holds exactly the pixels of the rounded
    // rectangle rather than a polygon's approximation of its corners.
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(0, 0, width, height), ellipseWidth / 2.0, ellipseHeight / 2.0);
    }
    return QRegion(QBitmap::fromImage(shape.createAlphaMask())).translated(left, top);
}

} // namespace platform
