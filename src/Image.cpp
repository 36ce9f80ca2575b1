/*
 * Stores the picture and schedules a repaint, which draws nothing while it is null.
 */
#include "Image.h"

#include <QPainter>

void TImage::setPixmap(const QPixmap& pixmap)
{
    pixmap_ = pixmap;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (!pixmap_.isNull())
        QPainter(this).drawPixmap(0, 0, pixmap_);
}
